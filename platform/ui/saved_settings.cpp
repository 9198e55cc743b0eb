#include "platform/ui/saved_settings.h"

#include <QSettings>

#include "platform/ui/qt_glue.h"

namespace tavix::ui {

struct SavedSettings::Impl {
  explicit Impl(const QString& path) : settings(path, QSettings::IniFormat) {}
  Impl() : settings(QSettings::IniFormat, QSettings::UserScope, "Tavix", "Tavix") {}
  QSettings settings;
};

namespace {
QString key_of(std::string_view section, std::string_view key) { return to_qt(section) + "/" + to_qt(key); }
}  // namespace

SavedSettings::SavedSettings() : impl_(std::make_unique<Impl>()) {}
SavedSettings::SavedSettings(const std::string& path) : impl_(std::make_unique<Impl>(QString::fromStdString(path))) {}
SavedSettings::~SavedSettings() = default;

std::string SavedSettings::get(std::string_view section, std::string_view key) const {
  return from_qt(impl_->settings.value(key_of(section, key)).toString());
}
void SavedSettings::set(std::string_view section, std::string_view key, std::string_view value) {
  impl_->settings.setValue(key_of(section, key), to_qt(value));
}
void SavedSettings::remove(std::string_view section, std::string_view key) {
  impl_->settings.remove(key_of(section, key));
}
void SavedSettings::sync() { impl_->settings.sync(); }

}  // namespace tavix::ui
