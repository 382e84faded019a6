#pragma once

#include <QUrl>

namespace zentrova {

// Hands links (mailto:) to the desktop's default handler.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool canOpen(const QUrl& url) = 0;
    virtual bool open(const QUrl& url) = 0;
};

}  // namespace zentrova
