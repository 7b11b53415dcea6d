#pragma once
// Texts between the window's strings and the engine's, whose paths (and the
// messages that name them) are the system's own bytes: UTF-8 on Linux, the
// ANSI code page on Windows, which is what Qt calls the local 8-bit encoding
// on each.

#include <QString>

#include <string>

namespace tarnwell {

inline std::string ToNative(const QString& text)
{
    return text.toLocal8Bit().toStdString();
}

inline QString FromNative(const std::string& text)
{
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace tarnwell
