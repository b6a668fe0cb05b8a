#include "app/DesktopBrowser.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace tilvorn {

namespace {

/// The type whose default application opens url, as xdg-mime names it.
QString HandlerType(const QUrl& url) {
    if (!url.isLocalFile()) return "x-scheme-handler/" + url.scheme();
    if (QFileInfo(url.toLocalFile()).isDir()) return "inode/directory";
    return "text/html";
}

}  // namespace

bool DesktopHandles(const QUrl& url) {
    // A browser named by the user is what xdg-open falls back to.
    if (!url.isLocalFile() || HandlerType(url) == "text/html")
        if (!qEnvironmentVariableIsEmpty("BROWSER")) return true;
    const QString xdgMime = QStandardPaths::findExecutable("xdg-mime");
    // Without the tools the platform's own services answer (and fail where there is no way).
    if (xdgMime.isEmpty()) return true;
    QProcess query;
    query.start(xdgMime, {"query", "default", HandlerType(url)});
    if (!query.waitForFinished(3000)) {
        query.kill();
        query.waitForFinished(1000);
        return false;
    }
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

bool OpenInDesktop(const QUrl& url) { return DesktopHandles(url) && QDesktopServices::openUrl(url); }

}  // namespace tilvorn
