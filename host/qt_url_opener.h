#pragma once

#include "zentrova/url_opener.h"

namespace zentrova {

// Opens links with the desktop's default handler (xdg-open and its configuration).
class QtUrlOpener : public UrlOpener {
public:
    bool canOpen(const QUrl& url) override;
    bool open(const QUrl& url) override;
};

}  // namespace zentrova
