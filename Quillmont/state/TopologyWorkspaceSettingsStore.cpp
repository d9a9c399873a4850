/*
 * Connects QSettings with the Storage functions, which take the stored text and give back a record
 * or a replacement text. Saving and removing read the shared text, pass it through Storage and
 * write the result back, so one call carries the entries of all workspaces. The overloads without
 * a settings argument open the default QSettings and forward to the others.
 */
#include "state/TopologyWorkspaceSettingsStore.hpp"

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <string>

namespace quillmont::TopologyWorkspaceSettingsStore {

namespace Storage = TopologyWorkspaceSettingsStorage;

namespace {

QString settingsKey() {
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

std::optional<std::string> storedText(QSettings& settings) {
    const QVariant value = settings.value(settingsKey());
    // A missing key becomes nullopt, which Storage can tell apart from a stored empty text.
    if (!value.isValid()) {
        return std::nullopt;
    }
    const QByteArray bytes = value.toByteArray();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

void store(QSettings& settings, const std::optional<std::string>& text) {
    // No text means no write: the value already stored stays, and the key is not deleted.
    if (text) {
        settings.setValue(settingsKey(), QByteArray(text->data(), qsizetype(text->size())));
    }
}

} // namespace

std::optional<TopologyWorkspaceSettings> load(QSettings& settings, std::string_view workspaceID) {
    return Storage::load(storedText(settings), workspaceID);
}

void save(QSettings& settings, const TopologyWorkspaceSettings& record,
          std::string_view workspaceID) {
    store(settings, Storage::saving(storedText(settings), record, workspaceID));
}

void remove(QSettings& settings, std::string_view workspaceID) {
    store(settings, Storage::removing(storedText(settings), workspaceID));
}

std::optional<TopologyWorkspaceSettings> load(std::string_view workspaceID) {
    QSettings settings;
    return load(settings, workspaceID);
}

void save(const TopologyWorkspaceSettings& record, std::string_view workspaceID) {
    QSettings settings;
    save(settings, record, workspaceID);
}

void remove(std::string_view workspaceID) {
    QSettings settings;
    remove(settings, workspaceID);
}

} // namespace quillmont::TopologyWorkspaceSettingsStore
