#include "platform/session/app_launch.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace ovik::platform {

AppLaunch launchApp(const std::string& text) {
    AppLaunch r;
    QString path = QString::fromStdString(text);
    if (path.startsWith(QStringLiteral("file://"))) {
        const QUrl url(path);
        if (url.isValid() && url.isLocalFile()) path = url.toLocalFile();
    }
    r.path = path.toStdString();
    QFileInfo info(path);
    if (path.isEmpty() || !info.isAbsolute() || !info.exists()) {
        // Nothing there: a program of that name on the search path. A name
        // with a separator is not looked up.
        const QString name = QFileInfo(path).completeBaseName();
        const QString found = name.isEmpty() || name.contains(QLatin1Char('/'))
                                  ? QString()
                                  : QStandardPaths::findExecutable(name);
        if (found.isEmpty()) {
            r.error = "不存在";
            return r;
        }
        path = found;
        r.path = path.toStdString();
        info = QFileInfo(path);
    }
    if (!info.isFile() || !info.isExecutable()) {
        r.error = "不是可执行的程序";
        return r;
    }
    qint64 pid = 0;
    // An argument list, no shell: the path is the program and nothing else.
    if (!QProcess::startDetached(info.absoluteFilePath(), QStringList{}, QString(), &pid)) {
        r.error = "启动不了";
        return r;
    }
    r.ok = true;
    r.pid = pid;
    return r;
}

bool startAfterExit(int64_t pid, const std::string& program) {
    QProcess shell;
    shell.setProgram(QStringLiteral("/bin/sh"));
    shell.setArguments({QStringLiteral("-c"),
                        QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; "
                                       "exec \"$2\""),
                        QStringLiteral("ovik-restart"), QString::number(pid),
                        QString::fromStdString(program)});
    shell.setStandardInputFile(QProcess::nullDevice());
    shell.setStandardOutputFile(QProcess::nullDevice());
    shell.setStandardErrorFile(QProcess::nullDevice());
    return shell.startDetached();
}

}  // namespace ovik::platform
