// Showcase scenes: woven heart, orbiting hearts, aurora, fireworks and
// stellar ripples.

#include <cmath>
#include <numbers>
#include <set>

#include "effects/showcase/trans_effects.h"

namespace ovik::TransFx {

namespace {

using ExtraCore::cmax;
constexpr double kPi = std::numbers::pi;
constexpr double kTau = 2 * kPi;

double sq(double x) {
    return x * x;
}

// 0.5 cos(x) + 0.5: a wave between 0 and 1.
double wave(double x) {
    // Callers raise the result to a power to narrow the crest: halfway up, 0.5 to the 5th is about
    // 0.03, while the crest itself stays at 1.
    return 0.5 * std::cos(x) + 0.5;
}

}  // namespace

// Returns 1 or 0 instead of a bool so the caller can multiply by it as a mask. The set is static,
// so it is built on the first call and reused afterwards.
double loveText(const K& k) {
    static const std::set<int64_t> codes{53, 33, 34, 36, 39,  42,  43,  8,   23,  24,
                                         18, 48, 57, 7,  10,  13,  14,  52,  40,  225,
                                         6,  25, 16, 56, 224, 227, 226, 255, 228, 80};
    return codes.count(k.code) ? 1 : 0;
}

// Computes all six looks on every call and hands them to story with the 20 s loop length. The
// heart looks are multiplied by m, which blanks the keys outside the heart.
Rgb weaveHeart(double t, const K& k, const G& g) {
    const P p = pt(g, k.u, k.v);
    const double m = heartMember(k) ? 1 : 0;
    const double hx = k.hx, hy = k.hy;
    // The swapped atan2 arguments measure the angle from the upward axis, and the + 1 lifts
    // negative angles above 0 before the modulo.
    const double ah = fm(std::atan2(hx, hy - 0.2) / kTau + 1, 1);  // 0 at the notch, 0.5 at the tip
    const double hr = heartRadius(hx, hy);
    const double side = 2 * std::abs(ah - 0.5);  // 0 at the tip, 1 at the notch

    // Two crossing families of diagonal lines.
    const double phi = 14 * kTau * t / 20;
    // The second family mirrors the first by using 1 - nx. Where two crests cross, the sum could
    // reach 2, so it is limited to 1.
    const double w = std::min(std::pow(wave(kTau * (p.nx + 0.22 * p.ny) - phi), 10) +
                                  std::pow(wave(kTau * (1 - p.nx + 0.22 * p.ny) - phi), 10),
                              1.0);
    const Rgb L0 = w * mix(CYAN, MAG, p.nx);

    // The outline drawn from the tip up both halves.
    const double l = sm(2.8, 6.6, t);
    // The white tip peaks where side equals l, the front of the drawing. The two halves mirror
    // each other in side (ah 0.25 and 0.75 both give 0.5), so they advance together.
    const double o = 0.65 * std::exp(-sq((side - l) / 0.12));
    const double drawn = ease((l - side + 0.07) / 0.14);
    const Rgb L1 = m * drawn * mix(MAG, WHT, o);

    // The heart filling from the tip.
    const double level = 2.7 * sm(6.2, 9.2, t) - 1.2;
    // The edge is 0.24 wide and centred on level. The 0.16 floor keeps the part above it dimly
    // visible before it fills.
    const double fill = 0.16 + 0.84 * (1 - ease((hy - level + 0.12) / 0.24));
    const Rgb L2 = m * fill * mix(MAG, ORNG, 0.4 * clamp((hy + 1) / 2.3, 0, 1));

    // Beating every 1.2 s, with a shine crossing it.
    const double sh = 0.65 * std::exp(-sq((1.5 - 1.8 * (t - 10) + 0.8 * hx - hy) / 0.3));
    // The negative half of the cosine is cut to 0 first, because the even power would turn it
    // positive and add a second beat in each 1.2 s.
    const double b = std::pow(std::max(0.0, std::cos(kTau * (t - 10) / 1.2)), 6);
    const Rgb L3 = m * (0.65 + 0.35 * b) * mix(MAG, WHT, sh);

    // A ring leaving the heart.
    const double ring = std::exp(-sq(4 * (hr - 1 - 1.4 * std::max(0.0, t - 13))));
    const Rgb L4 = ring * grad(0.18 * hr - 0.16 * t, {MAG, PURP, CYAN});

    // Sparkles going out one by one.
    const double D = std::pow(std::max(0.0, std::sin(6 * hash(k.i, 7) + 5 * t)), 8);
    // The hash staggers the fades: a key with hash 0.5 starts to dim at 16.8 s and is out at 19 s.
    const double X = 1 - ease((t - 16.3 - hash(k.i, 9)) / 2.2);
    const Rgb L5 = X * D * mix(MAG, CYAN, hash(k.i, 2));

    return story(t, 20, L0, L1, L2, L3, L4, L5);
}

// Layers its parts with cmax instead of using story. Each part carries its own fade-in and
// fade-out windows in seconds, so shifting one means checking how it overlaps its neighbours.
Rgb orbitHearts(double t, const K& k, const G& g) {
    const P p = pt(g, k.u, k.v);
    const double m = heartMember(k) ? 1 : 0;
    const double hx = k.hx, hy = k.hy;
    const double th = std::atan2(hy - 0.1, hx);
    // One full turn per 24 s. The later multipliers of l are whole numbers, so those waves meet
    // themselves when the loop restarts.
    const double l = kTau * t / 24;
    const double hr = heartRadius(hx, hy);
    const double rho = std::hypot(hx, hy);

    // A double helix of two strands, at the start and again from 21.6 s.
    const double s = 0.6 * std::sin(4 * l + 1.15 * hx);
    const double o = std::pow(wave(1.35 * hx - 8 * l), 5);
    const double s1 = o * std::exp(-sq(4 * (hy - s)));
    const double s2 = 0.85 * (1 - o) * std::exp(-sq(4 * (hy + s - 0.2)));
    // The helix is fully on at 0 s, off in the middle and fully on again at 24 s, which joins the
    // end of the loop to its start.
    const double helixOn = ease((t - 21.6) / 2.4) + 1 - ease((t - 2) / 3);
    Rgb c = helixOn * cmax(s1 * MAG, s2 * CYAN);

    // The outline, revealed from the right along both halves, with two
    // circling highlights.
    const double reveal = ease((ease((t - 2.8) / 3.2) - std::abs(th) / kPi + 0.14) / 0.28);
    const double ring = std::exp(-sq((hr - 0.84) / 0.23));
    // The whole factor 2 on th gives two opposite highlights and leaves no seam where atan2 jumps
    // from pi to -pi.
    const double hl = std::pow(wave(2 * th - 12 * l), 5);
    const double side = ease((hx + 1.25) / 2.5);
    const double strength = m * reveal * (ring * (0.48 + 0.32 * hl) + 0.12) * ease((t - 2.6) / 2) *
                            (1 - ease((t - 9) / 2.5));
    c = cmax(c, strength * mix(mix(MAG, CYAN, side), WHT, 0.6 * hl));

    // An expanding spiral ring.
    const double ring2 = std::exp(-sq((rho - 0.7 - 5 * ease((t - 9) / 5)) / 0.55));
    const double arms = std::pow(wave(1.2 * rho + 5 * th - 18 * l), 5);
    const double Y =
        ease((t - 8.8) / 1.6) * (1 - ease((t - 12.8) / 3)) * ring2 * (0.25 + 0.75 * arms);
    c = cmax(c, Y * grad(th / kTau - t / 24, {MAG, PURP, CYAN}));

    // A sweep across the board that writes the text figure.
    const double N = clamp(0.12 * p.ny + p.nx, 0, 1);
    // The front travels from -0.3 to 1.4, beyond both ends of N, so the soft edge enters and
    // leaves the board completely.
    const double F = 1.7 * ease((t - 13.2) / 4.8) - 0.3;
    const double sweep =
        ease((t - 12.8) / 1.2) * (1 - ease((t - 17) / 1.5)) * std::exp(-sq((N - F) / 0.065));
    c = cmax(c, sweep * mix(CYAN, WHT, 0.65));

    // Keys light as the front passes them. The fade-out starts at 21 + 0.6 N but ends at 23.6 s
    // for any N, before the loop restarts. N within 0..1 keeps the divisor at 2 or more.
    const double on = loveText(k) * ease((F - N + 0.12) / 0.24) *
                      (1 - ease((t - 21 - 0.6 * N) / (2.6 - 0.6 * N)));
    const double shine = std::exp(-sq((N - 0.65 * (t - 18) + 0.3) / 0.1));
    c = cmax(c, on * mix(grad(0.4 * p.nx - t / 24, {MAG, PURP, CYAN}), WHT, 0.7 * shine));
    return c;
}

Rgb auroraCurtain(double t, const K& k, const G& g) {
    const P p = pt(g, k.u, k.v);
    const Rgb A = grad(0.5 * p.nx - 0.18 * t, {BLUE, CYAN, GRN});
    const Rgb B = grad(0.5 * p.nx + 0.16 * t, {PURP, MAG, ORNG});
    // C and curtainC advance by whole amounts over 22 s, 4 and 5 turns, so the first look ends the
    // loop as it began it.
    const Rgb C = grad(0.5 * p.nx - 4 * t / 22, {BLUE, CYAN, GRN});
    const Rgb D = grad(p.nx + 0.18 * t, {BLUE, PURP, CYAN});

    const auto curtain = [&p](double sway) {
        return 0.82 * std::exp(-sq((p.ny - 0.5 - 0.22 * std::sin(sway + 7 * p.nx)) / 0.22)) + 0.18;
    };
    const double curtainA = curtain(1.4 * t);
    const double curtainC = curtain(5 * kTau * t / 22);
    const double columns = 0.7 * sq(wave(2.2 * p.dx - 3 * t)) + 0.3;
    const double rings = 0.35 * std::sin(1.2 * p.r - 3 * t) + 0.65;
    const double waves = 0.85 * std::pow(wave(4 * p.ny + 10 * p.nx - 4 * t), 3) + 0.15;

    // Wipes: left to right, a circle from the centre, six blinds.
    const double e = ease((p.nx - clamp((t - 3.2) / 3.2, 0, 1) + 0.12) / 0.24);
    const double h = ease((p.r / p.R - clamp((t - 10.2) / 3.6, 0, 1) + 0.12) / 0.24);
    const double b = ease((fm(6 * p.nx, 1) - clamp((t - 14) / 3.8, 0, 1) + 0.1) / 0.2);

    return story(t, 22, C * curtainC, mix(B, A * curtainA, e), B * columns,
                 mix(A * rings, B * columns, h), mix(A, B, b), D * waves);
}

Rgb bloomFirework(double t, const K& k, const G& g) {
    const P p = pt(g, k.u, k.v);
    const double i = k.i;
    // Shared by the bloom and the spoked rings.
    const auto fire = [&] { return grad(p.a - 0.15 * t, {MAG, ORNG, YEL, PURP}); };

    // Only the branch for the requested look runs, so a key does not pay for the others. That is
    // also why fire is a lambda and not a ready colour.
    return storyOf(t, 18, [&](int look) -> Rgb {
        switch (look) {
            case 0: {
                // Twinkling stars, five twinkles per loop.
                const double D =
                    std::pow(std::max(0.0, std::sin(6 * hash(i, 4) + kTau * 5 * t / 18)), 10);
                return 0.75 * D * mix(BLUE, CYAN, hash(i, 3));
            }
            case 1:
                // Pulses from the centre.
                return std::pow(wave(6 * t + 1.8 * p.r), 7) * mix(CYAN, WHT, std::exp(-p.r));
            case 2: {
                // A six-petalled bloom opening.
                const double mr = std::min(p.R, 0.85 * g.H);
                const double open = clamp((t - 5.7) / 3.5, 0, 1);
                const double E =
                    std::exp(
                        -sq((p.r - mr * open * (0.25 * std::cos(12 * kPi * p.a + 2 * t) + 0.75)) /
                            0.8)) *
                    (0.3 * std::cos(2 * p.r - 5 * t) + 0.7);
                return E * fire();
            }
            case 3:
                // Rings with eight spokes.
                return fire() * std::pow(wave(1.5 * p.r - 5 * t), 5) *
                       (0.7 * std::pow(wave(2 * t + 16 * kPi * p.a), 4) + 0.3);
            case 4: {
                // Rings from a wandering centre.
                const double I =
                    std::pow(wave(1.6 * std::hypot(p.dx - 0.22 * g.W * std::sin(0.9 * t), p.dy) -
                                  4 * (t - 11.5)),
                             5);
                return I * grad(0.2 * t + p.nx, {ORNG, MAG, CYAN});
            }
            default: {
                // Sparks fading out.
                const double s = std::pow(std::max(0.0, std::sin(6 * hash(i, 8) + 5 * t)), 6) *
                                 (1 - ease((t - 15.5) / 1.9));
                return s * mix(ORNG, MAG, hash(i, 1));
            }
        }
    });
}

Rgb stellarRipple(double t, const K& k, const G& g) {
    const P p = pt(g, k.u, k.v);
    const double gg = 0.06 * p.r + p.a;
    // Maps 0..1 to 0.08..1, so the gaps between the ripples keep a faint colour and do not go
    // black.
    const auto f = [](double q) { return 0.92 * q + 0.08; };
    const Rgb c1 = grad(gg - 0.15 * t, {CYAN, BLUE, PURP, MAG});
    const Rgb c2 = grad(gg - t / 6, {CYAN, BLUE, PURP, MAG});
    // A weighted sum of distances along the axes, so lines of equal q are diamonds, flatter than
    // they are wide.
    const double q = 1.4 * std::abs(p.dy) + std::abs(p.dx);
    const Rgb c3 = grad(0.05 * q - 0.16 * t, {MAG, PURP, CYAN});
    const Rgb c4 = grad(0.14 * t + 0.4 * p.ny, {CYAN, MAG, PURP});

    const double beams = std::pow(wave(4 * kPi * p.a - 4 * t), 10);
    // Over 24 s, kPi * t makes 12 whole turns and the t / 6 in c2 moves by exactly 4, so this
    // first look closes the loop.
    return story(t, 24, c2 * f(std::pow(wave(1.5 * p.r - kPi * t), 5)),
                 c1 * f(std::pow(wave(0.8 * p.r + 6 * kPi * p.a - 3 * t), 5)),
                 mix(c1, WHT, 0.35 * beams) * f(beams), c3 * f(std::pow(wave(1.5 * q - 5 * t), 5)),
                 c1 * f(std::pow(wave(std::sin(2 * t + 6 * kPi * p.a) + 1.5 * p.r - 6 * t), 4)),
                 c4 * f(std::pow(wave(1.5 * p.dx - 4 * t), 4)));
}

}  // namespace ovik::TransFx
