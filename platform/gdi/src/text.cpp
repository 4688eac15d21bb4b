/*
 * Maps requested font faces to families Qt can supply and recodes text for the label face. That
 * face resolves to the fallback family, so its special characters are replaced in the text itself.
 * Without a QGuiApplication the font database is not consulted.
 */
#include "gdi/text.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QString>

namespace zt::gdi {

namespace {

bool haveGuiApp()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

} // namespace

bool isLabelFace(std::string_view face)
{
    return QString::fromLatin1(face.data(), qsizetype(face.size())).compare(QLatin1String(kLabelFace), Qt::CaseInsensitive) == 0;
}

QString labelText(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        if (c == QLatin1Char('<'))
            c = QChar(0x00B5);
        else if (c == QLatin1Char('>'))
            c = QChar(0x00B1);
    }
    return out;
}

QString labelText(std::string_view latin1)
{
    return labelText(QString::fromLatin1(latin1.data(), qsizetype(latin1.size())));
}

QString resolveFamily(std::string_view face)
{
    const QString fallback = QString::fromLatin1(kFallbackFace);
    if (face.empty() || isLabelFace(face) || !haveGuiApp())
        return fallback;
    QString family = QString::fromLatin1(face.data(), qsizetype(face.size()));
    // An unknown family would otherwise leave the substitute to Qt's font matching.
    return QFontDatabase::hasFamily(family) ? family : fallback;
}

bool isFontInstalled(const std::string& face)
{
    if (!haveGuiApp() || face.empty())
        return false;
    QString family = isLabelFace(face) ? QString::fromLatin1(kFallbackFace) : QString::fromLatin1(face.c_str());
    return QFontDatabase::hasFamily(family);
}

bool addFontFile(const std::string& path)
{
    if (!haveGuiApp() || path.empty())
        return false;
    return QFontDatabase::addApplicationFont(QFile::decodeName(path.c_str())) >= 0;
}

} // namespace zt::gdi
