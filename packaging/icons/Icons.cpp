#include "Icons.h"

namespace Icons {

namespace {

QIcon fromImages(const QString& name) {
    QIcon icon;
    for (const char* size : {"32", "16"})
        icon.addFile(QStringLiteral(":/icons/%1-%2.png").arg(name, QLatin1String(size)));
    return icon;
}

} // namespace

QIcon mainIcon() {
    return fromImages(QStringLiteral("MainIcon"));
}

QIcon logWindowIcon() {
    return fromImages(QStringLiteral("LogIcon"));
}

} // namespace Icons
