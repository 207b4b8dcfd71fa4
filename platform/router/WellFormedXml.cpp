/*
 * Decides whether a router's reply may go to miniupnpc's parser, and makes the exactly sized copy
 * that parser reads.
 */
#include "WellFormedXml.h"

#include <QByteArray>
#include <QXmlStreamReader>

bool isWellFormedXml(std::string_view document) {
    if (document.find('\0') != std::string_view::npos)
        return false;
    // fromRawData() copies nothing, so the bytes behind `document` must stay in place until the
    // reader is done.
    QXmlStreamReader reader(
        QByteArray::fromRawData(document.data(), static_cast<qsizetype>(document.size())));
    // Routers' answers are not always right about their namespaces, and miniupnpc ignores them.
    reader.setNamespaceProcessing(false);
    bool rootSeen = false;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::DTD)
            return false;
        rootSeen = rootSeen || token == QXmlStreamReader::StartElement;
    }
    return rootSeen && !reader.hasError();
}

std::vector<char> exactCopy(std::string_view document) {
    return {document.begin(), document.end()};
}
