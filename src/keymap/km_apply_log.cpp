/*
 * Turns the outcome of one apply into a summary line, kept for lastApply(), and into log lines.
 * The summary and two signatures are built first, one of the tap error and the issues, one of the
 * trigger tables. Comparing the signatures with those of the previous call decides whether a quiet
 * apply is logged, and they are then stored for the next call.
 */
#include "keymap/km_apply_log.h"

#include <map>

#include "keymap/km_tables.h"
#include "log/lights_log.h"

namespace ovik {

void KMApplyLog::write(const KMOutcome& o, const std::string& tapError, const KMPlanner& planner) {
    const std::string& reason = o.reason;
    const bool quiet = o.quiet;
    const KMAllocation& alloc = o.alloc;
    const KMLedger::Pass& pass = o.pass;
    const std::vector<KMIssue>& issues = o.issues;
    // Pairs written while the tap cannot run turn no key: they are not
    // counted as applied.
    lastApply_ = reason + ":" +
                 (!tapError.empty()          ? "没生效(" + tapError + ")"
                  : pass.changeLines.empty() ? std::string("无变化")
                                             : LightsLog::joined(pass.changeLines, "、"));
    // The tap error leads the list, so a tap that starts or stops failing changes the signature
    // even when the issues stay the same.
    std::vector<std::string> issueParts{tapError};
    for (const KMIssue& i : issues) {
        issueParts.push_back(i.profile + "/" + std::to_string(i.usage) + "/" + i.why);
    }
    const std::string issueSig = LightsLog::joined(issueParts, ";");
    std::vector<std::string> tableLines;
    for (const auto& p : o.profiles) {
        const auto a = alloc.find(p.id);
        if (a == alloc.end()) continue;
        // Keyed by planner.real, so the table is sorted by that key, and two keys that resolve to
        // the same one leave a single entry.
        std::map<int64_t, int64_t> realEntry;
        for (const auto& [k, t] : a->second) realEntry[planner.real(p, k)] = t;
        tableLines.push_back("配置 " + p.id + " 触发键表：" + KMTrigger::table(realEntry));
    }
    const std::string tableSig = LightsLog::joined(tableLines, "|");
    const bool silent =
        quiet && !pass.written && issueSig == lastIssueSig_ && tableSig == lastTableSig_;
    if (!silent) {
        std::string head = "[改键] " + lastApply_;
        if (!issues.empty()) {
            std::vector<std::string> parts;
            for (const KMIssue& i : issues) {
                parts.push_back(i.profile + " " + KMKeys::name(i.usage) + " " + i.why);
            }
            head += "  未生效 " + std::to_string(issues.size()) + " 个:" + LightsLog::joined(parts, ";");
        }
        LightsLog::write(head);
        for (const auto& l : tableLines) LightsLog::write("[改键]   " + l);
        for (const auto& p : o.profiles) {
            if (p.isEmpty()) continue;
            const auto it = pass.profileLines.find(p.id);
            // A profile without an entry in the pass is reported as unmatched even when the tap
            // failed.
            const std::string lines = it == pass.profileLines.end()
                                          ? std::string("没有匹配的键盘服务")
                                      : !tapError.empty() ? "没生效(" + tapError + ")"
                                                          : LightsLog::joined(it->second, "、");
            LightsLog::write("[改键]   配置 " + p.id + "「" + p.name + "」→ " + lines);
        }
    }
    // Outside the silent check: detail lines are logged even when the rest is held back.
    for (const auto& l : pass.detailLines) LightsLog::write("[改键]   " + l);
    lastIssueSig_ = issueSig;
    lastTableSig_ = tableSig;
}


}  // namespace ovik
