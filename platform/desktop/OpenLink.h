#pragma once

#include <QString>

// Hands a link to the desktop, which opens it in the user's program for its scheme (a web address
// in the default browser, a mailto: address in the mail program). Whether that succeeds is the
// desktop's business: nothing is reported back.
void OpenLink(const QString& link);
