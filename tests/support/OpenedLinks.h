#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

// Takes over opening links for the schemes of the link labels through Qt's own URL-handler hook,
// and records each link the desktop is asked to open, for as long as it lives.
class OpenedLinks : public QObject {
    Q_OBJECT

public:
    OpenedLinks();
    ~OpenedLinks() override;

    const QStringList& links() const { return opened; }

public slots:
    void open(const QUrl& url);

private:
    QStringList opened;
};
