// The desktop's browser, asked to show a page or a folder, with an answer that says whether it
// will: a desktop without a browser must not swallow the request silently.
#pragma once
#include <QUrl>

namespace tilvorn {

/// Whether the desktop has a program that opens url: a browser for web and HTML pages, a
/// file manager for folders. Where the freedesktop tools are there (Linux and the BSDs), the
/// default application of the address's type decides; elsewhere the platform always has one.
bool DesktopHandles(const QUrl& url);

/// Shows url in the desktop's program for it; false when there is none or it could not start.
bool OpenInDesktop(const QUrl& url);

}  // namespace tilvorn
