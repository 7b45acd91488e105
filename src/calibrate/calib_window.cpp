#include "calibrate/calib_window.h"

#include <unistd.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <atomic>
#include <map>
#include <mutex>

#include "boards/ev_modes.h"
#include "boards/extra_link.h"
#include "boards/raw_leds.h"
#include "log/lights_log.h"
#include "drivers/common/quit_hand_back.h"
#include "platform/session/app_launch.h"
#include "platform/session/file_manager.h"
#include "platform/files/store_damage.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "platform/threads/thread_check.h"
#include "ui/theme.h"

namespace ovik {

namespace {

// The open windows by board id; an entry lives from opening until closing.
std::map<std::string, QPointer<CalibWindow>>& openWindows() {
    static std::map<std::string, QPointer<CalibWindow>> open;
    return open;
}

std::optional<CalibWindow::Hooks>& testHooks() {
    static std::optional<CalibWindow::Hooks> hooks;
    return hooks;
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

std::string joinIds(const std::vector<CalibPage>& pages) {
    std::string out;
    for (const CalibPage& p : pages) {
        if (!out.empty()) out += "、";
        out += p.board->id;
    }
    return out;
}

constexpr int kWidth = 560;
constexpr int kHeight = 360;
constexpr qreal kLeft = 20;
constexpr qreal kTop = 18;
constexpr qreal kSpacing = 12;

const char* const kHelp =
    "键盘上每次只亮一个白色的键，按下它就进入下一个（已校准的键变成淡蓝）。\n"
    "• 没有键亮：点「跳过」\n"
    "• 键亮了但按下没反应（比如 Fn）：点「亮了但按不出」；F1～F12 "
    "被系统当成媒体键时，点下面对应的按钮\n"
    "• 空格、回车这类长键可能会亮好几次，每次都按它\n"
    "• 所有键都变成淡蓝后，点「完成」；按错了点「上一步」";

QFont fontOf(qreal points, QFont::Weight weight = QFont::Normal) {
    return Theme::systemFont(points, weight);
}

}  // namespace

// The window's link, driven only through the device work: a keyboard that
// does not answer (or an absent one whose link looks for it at every frame)
// holds that work, never the GUI thread. The GUI thread leaves the newest
// frame and queues one send at a time; the send takes whatever is newest
// when it runs. Writes go through a fence the quit closes, so the quit's
// hand-back of this link follows its last frame.
struct CalibWindow::Sender {
    std::shared_ptr<FrameLink> link;
    std::shared_ptr<WriteFence> fence = std::make_shared<WriteFence>();
    QuitHandBack::Token quit;
    std::mutex mu;  // guards next and queued
    std::optional<Frame> next;
    bool queued = false;  // a send is on its way and has not taken `next` yet
    // The keyboard did not take the last frame sent (written on the device
    // work, read by the GUI thread's tick).
    std::atomic<bool> failing{false};

    ~Sender() { dropQuit(); }
    // The quit's hand-back of this link is no longer wanted. Dropping the
    // enrolment waits for that hand-back while it runs, and once the quit
    // has closed the fence it may be running still, given up, on a keyboard
    // that does not answer: the enrolment is then kept for the rest of the
    // process, so that neither the GUI thread nor the hand-back itself (when
    // it lets the last hold on this go) waits for it. The hand-back holds
    // this while it runs, so nothing it uses is freed under it. Before the
    // quit no hand-back runs and the enrolment simply goes.
    void dropQuit() {
        if (!quit) return;
        if (!fence->closed()) {
            quit.reset();
            return;
        }
        // Never destroyed: a given-up hand-back may end during the exit.
        static auto* const keptMu = new std::mutex();  // guards kept
        static auto* const kept = new std::vector<QuitHandBack::Token>();
        std::lock_guard lock(*keptMu);
        kept->push_back(std::move(quit));
    }

    // On the device work.
    void sendNewest() {
        std::optional<Frame> frame;
        {
            std::lock_guard lock(mu);
            queued = false;
            frame.swap(next);
        }
        if (!frame) return;
        (void)fence->pass([&] {
            const bool taken = link->send(*frame);
            failing = !taken;
            return taken;
        });
    }
    void release() {
        {
            std::lock_guard lock(mu);
            next.reset();
        }
        // Once the quit closed the fence its hand-back gives the keyboard
        // back instead.
        (void)fence->pass([&] {
            link->release();
            return true;
        });
    }
};

CalibWindow::Hooks CalibWindow::standardHooks() {
    Hooks h;
    h.ask = [](QWidget* parent, const Alert& a) {
        QMessageBox box(parent);
        box.setText(q(a.message));
        if (!a.detail.empty()) box.setInformativeText(q(a.detail));
        std::vector<QAbstractButton*> buttons;
        for (size_t i = 0; i < a.buttons.size(); ++i) {
            buttons.push_back(box.addButton(
                q(a.buttons[i]), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
        }
        if (!buttons.empty()) box.setDefaultButton(static_cast<QPushButton*>(buttons.front()));
        box.exec();
        for (size_t i = 0; i < buttons.size(); ++i) {
            if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
        }
        return static_cast<int>(buttons.size()) - 1;
    };
    h.reveal = [](const std::filesystem::path& file, std::function<void(bool)> shown) {
        platform::revealInFileManager(file, std::move(shown));
    };
    h.restart = [] {
        // The program starts again once this process has ended.
        const bool started =
            platform::startAfterExit(QCoreApplication::applicationPid(),
                                     QCoreApplication::applicationFilePath().toStdString());
        // Quitting without a new start would leave the user with no program.
        if (started) platform::quitTheEventLoop();
        return started;
    };
    h.timeText = [] {
        return QDateTime::currentDateTime()
            .toString(QStringLiteral("yyyy-MM-dd HH:mm"))
            .toStdString();
    };
    h.clock = &platform::Clock::system();
    h.device = [](std::function<void()> fn) {
        platform::sharedQueue("ovik.calibrate").async(std::move(fn));
    };
    return h;
}

void CalibWindow::setHooksForTesting(std::optional<Hooks> hooks) {
    testHooks() = std::move(hooks);
}

CalibWindow* CalibWindow::openFor(const std::string& boardId) {
    auto& open = openWindows();
    auto it = open.find(boardId);
    if (it == open.end()) return nullptr;
    return it->second.data();
}

CalibWindow* CalibWindow::show(const CalibPage& opener, const std::vector<CalibPage>& pages) {
    platform::assertMainThread();
    if (!opener.board || !opener.player) return nullptr;
    const Board& board = *opener.board;
    if (CalibWindow* w = openFor(board.id)) {
        w->raise();
        w->activateWindow();
        return w;
    }

    // While the window drives an EV keyboard its player must not end the
    // keyboard's software mode when playback stops.
    std::shared_ptr<EvSoftMode> ev = EvModes::of(board.id);
    if (ev) ev->calibrating = true;

    // Every page that drives this keyboard lets go of it; the opening page
    // first when it is not among them.
    std::vector<CalibPage> held;
    for (const CalibPage& p : pages) {
        if (p.board && p.player && p.board->sameKeyboard(board)) held.push_back(p);
    }
    const bool openerHeld = std::any_of(
        held.begin(), held.end(), [&](const CalibPage& p) { return p.player == opener.player; });
    if (!openerHeld) held.insert(held.begin(), opener);

    // The hold is in force at once; the wait for the player threads to let
    // the keyboard go is the device work's, ahead of the window's first
    // frame, so the GUI thread never waits on a player.
    for (const CalibPage& p : held) (void)p.player->hold("校准 " + board.id + " ", 0);
    Hooks hooks = testHooks() ? *testHooks() : standardHooks();
    auto confirm = [held, id = board.id] {
        bool confirmed = true;
        for (const CalibPage& p : held) {
            if (!p.player->awaitHeld()) confirmed = false;
        }
        LightsLog::write(
            "[校准] " + id + " 接管:挂起 " + joinIds(held) + " 的播放" +
            (confirmed ? "(播放线程已放掉通道)" : "(有播放线程没及时确认,它的帧会被挡下)"));
    };
    if (hooks.device) {
        hooks.device(std::move(confirm));
    } else {
        confirm();
    }

    // The window addresses raw LEDs: no extra-LED copying, and links that map
    // slots to LEDs through their key list take slot n to LED n.
    std::shared_ptr<FrameLink> link = board.makeLink ? board.makeLink() : nullptr;
    if (auto* extra = dynamic_cast<ExtraLink*>(link.get())) link = extra->inner;
    if (auto* raw = dynamic_cast<RawLedLink*>(link.get())) raw->addressRawLeds();

    auto* w =
        new CalibWindow(opener, std::move(held), std::move(link), std::move(ev), std::move(hooks));
    openWindows()[board.id] = w;
    w->QWidget::show();
    if (QScreen* screen = w->screen()) {
        const QRect area = screen->availableGeometry();
        w->move(area.center() - QPoint(kWidth / 2, kHeight / 2));
    }
    w->raise();
    w->activateWindow();
    return w;
}

CalibWindow::CalibWindow(const CalibPage& opener, std::vector<CalibPage> held,
                         std::shared_ptr<FrameLink> link, std::shared_ptr<EvSoftMode> ev,
                         Hooks hooks)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint),
      hooks_(std::move(hooks)),
      opener_(opener),
      held_(std::move(held)),
      ev_(std::move(ev)),
      model_(opener.board->id, opener.board->title, opener.board->leds,
             opener.board->calibration,
             hooks_.clock != nullptr ? *hooks_.clock : platform::Clock::system()) {
    setAttribute(Qt::WA_DeleteOnClose);
    if (link) {
        sender_ = std::make_shared<Sender>();
        sender_->link = std::move(link);
        std::weak_ptr<Sender> weak = sender_;
        sender_->quit = QuitHandBack::enrol("校准 " + opener.board->id, sender_->fence, [weak] {
            if (auto s = weak.lock()) s->link->release();
        });
    }
    Theme::apply(this);
    setWindowTitle(q("校准灯位 · " + opener.board->title));
    setFixedSize(kWidth, kHeight);
    // The painted buttons never take the focus: every key goes to the walk.
    setFocusPolicy(Qt::StrongFocus);
    layoutButtons();
    timer_.setInterval(33);
    connect(&timer_, &QTimer::timeout, this, &CalibWindow::tick);
    timer_.start();
    // The board's earlier file is read with the window's file work, never
    // on the GUI thread; what is wrong with it is named once read.
    if (!hooks_.device) {
        model_.noteEarlier(model_.earlierProblem());
        return;
    }
    hooks_.device([id = opener.board->id, traits = opener.board->calibration,
                   alive = std::weak_ptr<int>(alive_), this] {
        std::optional<std::string> why = Calibration::problem(id, traits);
        platform::dispatchMain([alive, why = std::move(why), this] {
            if (!alive.lock()) return;
            model_.noteEarlier(why);
            update();
        });
    });
}

CalibWindow::~CalibWindow() {
    shutDown();
}

void CalibWindow::tick() {
    platform::assertMainThread();
    if (closed_ || !sender_) return;
    // A keyboard that takes no frame lights no key: the window says so.
    if (const bool failing = sender_->failing; failing != linkFailing_) {
        linkFailing_ = failing;
        update();
    }
    {
        std::lock_guard lock(sender_->mu);
        sender_->next = model_.frame();
        if (sender_->queued) return;  // the send on its way takes this frame
        sender_->queued = true;
    }
    if (!hooks_.device) {
        sender_->sendNewest();
        return;
    }
    hooks_.device([s = sender_] { s->sendNewest(); });
}

void CalibWindow::answered(bool walkEnded) {
    update();
    if (walkEnded) finish();
}

void CalibWindow::skip() {
    answered(model_.skip());
}

void CalibWindow::noCode() {
    answered(model_.noCode());
}

void CalibWindow::fkey(int64_t usage) {
    answered(model_.fkey(usage));
}

void CalibWindow::back() {
    model_.back();
    update();
}

void CalibWindow::key(int64_t code, bool down, bool autoRepeat) {
    // Modifiers too arrive as a press and a release. A key already held when
    // the walk began (the shortcut that opened it) sends only its release,
    // which answers nothing.
    if (down) {
        answered(model_.keyDown(code, autoRepeat));
    } else {
        model_.keyUp(code);
    }
}

void CalibWindow::finish() {
    CalibModel::Save save;
    switch (model_.beginFinish(hooks_.timeText(), save)) {
        case CalibModel::Finish::tooFew:
            if (hooks_.ask(this,
                           {"校准的键太少，确定不保存直接退出？", {}, {"退出", "继续校准"}}) == 0) {
                close();
            }
            update();
            return;
        case CalibModel::Finish::saving:
            break;
        default:
            return;
    }
    update();
    if (!hooks_.device) {
        saveEnded(save.run());
        return;
    }
    // The file is written and read back with the window's device work,
    // where the GUI thread never waits; the outcome comes back here. A
    // window closed meanwhile hears nothing (the save still logs itself).
    hooks_.device([save = std::move(save), alive = std::weak_ptr<int>(alive_), this] {
        CalibFile::Result written = save.run();
        platform::dispatchMain([alive, written = std::move(written), this] {
            if (alive.lock()) saveEnded(written);
        });
    });
}

void CalibWindow::saveEnded(const CalibFile::Result& written) {
    platform::assertMainThread();
    if (model_.endFinish(written) == CalibModel::Finish::failed) {
        // Nothing was saved: say so, and keep the walk so that it can be
        // saved once the folder is fixed.
        update();
        const std::string& kept = model_.lastWrite().keptAside;
        const std::string aside =
            kept.empty() ? std::string() : "读不出来的它已另存为 " + kept + "。";
        if (!kept.empty()) StoreFile::damageSeen(Calibration::damageKey(model_.boardId()));
        hooks_.ask(this, {"校准结果没有保存",
                          "写入校准文件失败：" + model_.lastWrite().error +
                              "\n\n原来的校准文件没有改动。" + aside +
                              "处理好之后可以再点「完成」保存。",
                          {"好"}});
        update();
        return;
    }
    update();
    // The alert says the file is selected only once a file manager said so.
    // A window closed meanwhile hears nothing (the save logged itself).
    hooks_.reveal(model_.file(), [alive = std::weak_ptr<int>(alive_), this](bool shown) {
        if (alive.lock() && !closed_) savedAlert(shown);
    });
}

void CalibWindow::savedAlert(bool shown) {
    platform::assertMainThread();
    const std::filesystem::path file = model_.file();
    const std::string where =
        shown ? "结果文件已经在文件管理器里选中了（" + file.filename().string() + "）"
              : "结果文件 " + file.filename().string() + " 在文件夹 " +
                    file.parent_path().string() + " 里";
    // The window said at its start that a damaged file would be kept: here
    // is where it went.
    const std::string& kept = model_.lastWrite().keptAside;
    const std::string aside =
        kept.empty() ? std::string() : "\n\n原来读不出来的校准文件已另存为 " + kept + "。";
    // Named here: the page need not name it again.
    if (!kept.empty()) StoreFile::damageSeen(Calibration::damageKey(model_.boardId()));
    const int choice =
        hooks_.ask(this, {"校准好了，共 " + std::to_string(model_.keysRecorded()) + " 个键",
                          where + "，麻烦发给作者。" + aside + "\n\n重启 Ovik 后生效，现在重启吗？",
                          {"重启 Ovik", "稍后"}});
    if (choice == 0) {
        // The new start is arranged before the window gives the keyboard
        // back: only a start on its way may keep an EV keyboard in software
        // mode for it.
        if (ev_) ev_->keepForRestart = true;
        if (!hooks_.restart()) {
            if (ev_) ev_->keepForRestart = false;
            LightsLog::write("[校准] " + model_.boardId() +
                             " 没能安排重启,Ovik 继续运行;校准在下次启动时生效");
            hooks_.ask(this, {"没能重启 Ovik", "校准已经保存，下次启动 Ovik 时生效。", {"好"}});
        }
    }
    close();
}

QRectF CalibWindow::buttonRect(const QString& text) const {
    for (const Button& b : buttons_) {
        if (b.text == text) return b.rect;
    }
    return {};
}

void CalibWindow::closeEvent(QCloseEvent* e) {
    shutDown();
    e->accept();
}

void CalibWindow::shutDown() {
    if (closed_) return;
    closed_ = true;
    timer_.stop();
    auto& open = openWindows();
    auto it = open.find(model_.boardId());
    if (it != open.end() && (it->second.isNull() || it->second.data() == this)) open.erase(it);
    // The window goes now; what follows the link's release runs once the
    // release is done, so that no held player writes before it, and keeps
    // only copies.
    auto handBack = [held = held_, opener = opener_.player, done = model_.done(),
                     id = model_.boardId(), ev = ev_, device = hooks_.device,
                     sender = sender_]() mutable {
        // The quit's hand-back of this link is no longer wanted: it ran.
        if (sender) sender->dropQuit();
        // This is the link's last holder once the release's job is done.
        if (sender && device) device([s = std::move(sender)] {});
        if (done) opener->stop();
        int64_t withheld = 0;
        for (const CalibPage& p : held) withheld += p.player->unhold();
        std::string line = "[校准] " + id + " 结束:放开 " + joinIds(held) + " 的播放";
        if (withheld >= 1) line += ",挂起期间挡下 " + std::to_string(withheld) + " 帧";
        LightsLog::write(line);
        if (!ev) return;
        ev->calibrating = false;
        if (opener->playing()) return;
        auto end = [ev] { ev->endNow("校准结束"); };
        if (device) {
            device(std::move(end));
        } else {
            end();
        }
    };
    if (!hooks_.device) {
        if (sender_) sender_->release();
        handBack();
        return;
    }
    // The window lets go of its link here: the link's end closes the
    // device, which is device work, whether it comes with the release's job
    // or with the hand-back's, never with the window.
    hooks_.device([sender = std::move(sender_), handBack = std::move(handBack)]() mutable {
        if (sender) sender->release();
        platform::dispatchMain(std::move(handBack));
    });
}

bool CalibWindow::event(QEvent* e) {
    switch (e->type()) {
        case QEvent::ShortcutOverride:
            // Every key belongs to the walk, none to a shortcut.
            e->accept();
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* k = static_cast<QKeyEvent*>(e);
            key(hidOfNative(k->nativeScanCode()), e->type() == QEvent::KeyPress, k->isAutoRepeat());
            return true;
        }
        default:
            return QWidget::event(e);
    }
}

// --- Drawing

void CalibWindow::layoutButtons() {
    buttons_.clear();
    const qreal width = kWidth - 2 * kLeft;
    // Rows above the buttons: progress, message, help text.
    const QFontMetricsF step(fontOf(17, QFont::DemiBold));
    const QFontMetricsF info(fontOf(13));
    const QFontMetricsF help(fontOf(12.5));
    const QRectF helpRect =
        help.boundingRect(QRectF(0, 0, width, 1000), Qt::TextWordWrap, QString::fromUtf8(kHelp));
    qreal y =
        kTop + step.height() + kSpacing + info.height() + kSpacing + helpRect.height() + kSpacing;

    const qreal fw = (width - 11 * 4) / 12.0;
    for (int n = 1; n <= 12; ++n) {
        const int64_t usage = 57 + n;
        buttons_.push_back({QRectF(kLeft + (n - 1) * (fw + 4), y, fw, 22),
                            QStringLiteral("F%1").arg(n), [this, usage] { fkey(usage); }, true});
    }
    y += 22 + kSpacing;

    const QFontMetricsF bf(fontOf(13));
    auto buttonWidth = [&](const QString& t) {
        return std::max<qreal>(bf.horizontalAdvance(t) + 28, 64);
    };
    qreal x = kLeft;
    const std::vector<std::pair<QString, std::function<void()>>> left = {
        {QStringLiteral("跳过"), [this] { skip(); }},
        {QStringLiteral("亮了但按不出"), [this] { noCode(); }},
        {QStringLiteral("上一步"), [this] { back(); }},
    };
    for (const auto& [text, action] : left) {
        const qreal w = buttonWidth(text);
        buttons_.push_back({QRectF(x, y, w, 28), text, action});
        x += w + 8;
    }
    const QString done = QStringLiteral("完成");
    const qreal w = buttonWidth(done);
    buttons_.push_back({QRectF(kLeft + width - w, y, w, 28), done, [this] { finish(); }});
}

int CalibWindow::buttonAt(QPointF p) const {
    for (size_t i = 0; i < buttons_.size(); ++i) {
        if (buttons_[i].rect.contains(p)) return static_cast<int>(i);
    }
    return -1;
}

void CalibWindow::mousePressEvent(QMouseEvent* e) {
    pressed_ = e->button() == Qt::LeftButton ? buttonAt(e->position()) : -1;
    update();
}

void CalibWindow::mouseReleaseEvent(QMouseEvent* e) {
    const int hit = buttonAt(e->position());
    const int was = pressed_;
    pressed_ = -1;
    update();
    if (e->button() == Qt::LeftButton && was >= 0 && hit == was) {
        // The action may close the window; take a copy first.
        const auto action = buttons_[static_cast<size_t>(hit)].action;
        action();
    }
}

namespace {

void paintWindow(QPainter& p, const CalibModel& m, const std::string& info,
                 const std::vector<QRectF>& rects,
                 const std::vector<QString>& texts, const std::vector<bool>& small, int pressed) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(QRect(0, 0, kWidth, kHeight), Theme::panel().now());
    const QColor label = Theme::label().now();
    const QColor secondary = Theme::secondaryLabel().now();
    const qreal width = kWidth - 2 * kLeft;

    qreal y = kTop;
    p.setFont(fontOf(17, QFont::DemiBold));
    p.setPen(label);
    const qreal stepH = QFontMetricsF(p.font()).height();
    p.drawText(QRectF(kLeft, y, width, stepH), Qt::AlignLeft | Qt::AlignVCenter,
               q(m.progressText()));
    y += stepH + kSpacing;

    p.setFont(fontOf(13));
    p.setPen(secondary);
    const qreal infoH = QFontMetricsF(p.font()).height();
    p.drawText(QRectF(kLeft, y, width, infoH), Qt::AlignLeft | Qt::AlignVCenter, q(info));
    y += infoH + kSpacing;

    p.setFont(fontOf(12.5));
    const QRectF help = QFontMetricsF(p.font()).boundingRect(
        QRectF(kLeft, y, width, 1000), Qt::TextWordWrap, QString::fromUtf8(kHelp));
    p.drawText(help, Qt::TextWordWrap, QString::fromUtf8(kHelp));

    const QColor face = Theme::panel2().now();
    const QColor edge = Theme::line2().now();
    for (size_t i = 0; i < rects.size(); ++i) {
        const QRectF r = rects[i].adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(r, 6, 6);
        p.fillPath(path, static_cast<int>(i) == pressed ? Theme::hover().now() : face);
        p.setPen(QPen(edge, 1));
        p.drawPath(path);
        p.setPen(label);
        p.setFont(fontOf(small[i] ? 11 : 13));
        p.drawText(rects[i], Qt::AlignCenter, texts[i]);
    }
}

}  // namespace

void CalibWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    std::vector<QRectF> rects;
    std::vector<QString> texts;
    std::vector<bool> small;
    for (const Button& b : buttons_) {
        rects.push_back(b.rect);
        texts.push_back(b.text);
        small.push_back(b.small);
    }
    paintWindow(p, model_, infoShown(), rects, texts, small, pressed_);
}

std::string CalibWindow::infoShown() const {
    return linkFailing_ ? "键盘没有应答，灯亮不了；插好键盘再继续" : model_.info();
}

QImage CalibWindow::render(qreal dpr) {
    QImage img(QSize(kWidth, kHeight) * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    QPainter p(&img);
    std::vector<QRectF> rects;
    std::vector<QString> texts;
    std::vector<bool> small;
    for (const Button& b : buttons_) {
        rects.push_back(b.rect);
        texts.push_back(b.text);
        small.push_back(b.small);
    }
    paintWindow(p, model_, infoShown(), rects, texts, small, pressed_);
    return img;
}

}  // namespace ovik
