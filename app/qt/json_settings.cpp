/*
 * Keeps the program's settings as one JSON object in a file under the user's config folder. Each
 * open returns a key that holds a snapshot of that object, or none when the file cannot be read or
 * is not an object. Each write copies the snapshot, adds the value, rewrites the whole file
 * through QSaveFile and adopts the copy only once the commit succeeds. A file that exists but is
 * not an object is never written over: it leaves the key without values, so writes fail, and
 * SetAsideDamaged renames it out of the way.
 */
#include "app/qt/json_settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSaveFile>

#include <cmath>

namespace tarnwell {

namespace {

// The largest value a std::uint32_t holds. 4294967296 is refused, and so is -1 or 2.5, since
// floor(2.5) is 2.
constexpr double kLargestNumber = 4294967295.0;

bool IsJsonObject(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    return error.error == QJsonParseError::NoError && document.isObject();
}

// The file's contents, or nothing when it cannot be read or is not a JSON
// object (such a file is not overwritten: the start sets it aside).
std::optional<QJsonObject> LoadObject(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

class JsonSettingsKey : public SettingsKey {
public:
    JsonSettingsKey(QString path, std::optional<QJsonObject> values, bool writable)
        : path_(std::move(path)), values_(std::move(values)), writable_(writable)
    {
    }

    // Missing values or a missing name are a get failure, and an integer in range is returned. A
    // string needing more than four bytes with its zero is also a get failure: "abcd" gives 4 + 1
    // = 5. A shorter string such as "ab" (3 bytes), or a bool or array, is reported as the wrong
    // type.
    std::uint32_t ReadNumber(const std::string& name) override
    {
        if (!values_)
            ThrowFailedToGet(name);
        const auto it = values_->constFind(QString::fromStdString(name));
        if (it == values_->constEnd())
            ThrowFailedToGet(name);
        const QJsonValue value = *it;
        if (value.isDouble()) {
            const double number = value.toDouble();
            if (number >= 0 && number <= kLargestNumber && std::floor(number) == number)
                return static_cast<std::uint32_t>(number);
            ThrowInvalidDataType(name);
        }
        if (value.isString()) {
            // A text value holds its characters and a terminating zero; one
            // that does not fit in four bytes cannot be read as a number at all.
            if (value.toString().toUtf8().size() + 1 > 4)
                ThrowFailedToGet(name);
        }
        ThrowInvalidDataType(name);
    }

    // Unlike ReadNumber, an absent file or name is not an error and gives nothing. Only a value of
    // another type is reported.
    std::optional<std::string> ReadText(const std::string& name) override
    {
        if (!values_)
            return std::nullopt;
        const auto it = values_->constFind(QString::fromStdString(name));
        if (it == values_->constEnd())
            return std::nullopt;
        if (!it->isString())
            ThrowInvalidDataType(name);
        return it->toString().toStdString();
    }

    void WriteNumber(const std::string& name, std::uint32_t value) override
    {
        // Every std::uint32_t fits exactly in a double's 53-bit mantissa, so ReadNumber gets back
        // the same integer.
        Write(name, QJsonValue(static_cast<double>(value)));
    }

    void WriteText(const std::string& name, const std::string& value) override
    {
        Write(name, QJsonValue(QString::fromStdString(value)));
    }

private:
    // Fails when the key was opened for reading or holds no values. values_ is replaced only after
    // the commit, so a failed write leaves both the file and the snapshot as they were.
    void Write(const std::string& name, const QJsonValue& value)
    {
        if (!writable_ || !values_)
            ThrowFailedToSet(name);
        QJsonObject updated = *values_;
        updated.insert(QString::fromStdString(name), value);
        QSaveFile file(path_);
        if (!file.open(QIODevice::WriteOnly))
            ThrowFailedToSet(name);
        const QByteArray bytes = QJsonDocument(updated).toJson(QJsonDocument::Indented);
        if (file.write(bytes) != bytes.size() || !file.commit())
            ThrowFailedToSet(name);
        values_ = std::move(updated);
    }

    QString path_;
    std::optional<QJsonObject> values_;
    bool writable_;
};

}  // namespace

QString JsonSettingsBackend::FilePath()
{
    // A relative XDG_CONFIG_HOME counts as unset, giving ~/.config/tarnwell/settings.json.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/tarnwell/settings.json");
}

bool JsonSettingsBackend::KeyExists()
{
    return QFileInfo::exists(FilePath());
}

std::unique_ptr<SettingsKey> JsonSettingsBackend::OpenForReading()
{
    const QString path = FilePath();
    return std::make_unique<JsonSettingsKey>(path, LoadObject(path), false);
}

std::unique_ptr<SettingsKey> JsonSettingsBackend::OpenForWriting()
{
    const QString path = FilePath();
    // The file itself appears only on the first write. If the folder cannot be made, the key has
    // no values and is not writable, so every write fails.
    if (!QFileInfo::exists(path)) {
        // Create the key: an empty set of values in a folder of its own.
        const bool made = QDir().mkpath(QFileInfo(path).absolutePath());
        return std::make_unique<JsonSettingsKey>(path, made ? std::optional<QJsonObject>(QJsonObject())
                                                            : std::nullopt,
                                                 made);
    }
    return std::make_unique<JsonSettingsKey>(path, LoadObject(path), true);
}

std::optional<std::string> JsonSettingsBackend::SetAsideDamaged()
{
    const QString path = FilePath();
    {
        // A missing or unreadable file also gives nothing, so only readable content that is not an
        // object is moved. The block closes the file before the rename.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || IsJsonObject(file.readAll()))
            return std::nullopt;
    }
    const QString stem =
        path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // QFile::rename never replaces an existing file: a name already taken
    // (an earlier damaged file of the same second) gets a number.
    for (int n = 1; n < 1000; ++n) {
        const QString aside = n == 1 ? stem : stem + u'-' + QString::number(n);
        if (QFile::rename(path, aside))
            return aside.toStdString();
        if (!QFileInfo::exists(aside))
            break;
    }
    throw SettingsError("The damaged settings file " + path.toStdString() + " could not be renamed");
}

// One backend serves the whole program, built on first use.
SettingsBackend& Settings()
{
    static JsonSettingsBackend backend;
    return backend;
}

}  // namespace tarnwell
