#include "windows/common/field_warning.h"

#include <QWidget>

#include "models/server/window_news.h"

namespace tessaly::app {
namespace {

// What the field said of itself before a warning stood, and the warning.
constexpr const char* OWN_DESCRIPTION = "ownDescription";
constexpr const char* WARNING = "standingWarning";

}  // namespace

void standWarning(QWidget* field, const std::optional<std::string>& warning) {
  if (!field) return;
  const QVariant standing = field->property(WARNING);
  const QString now = warning ? QString::fromStdString(*warning) : QString();
  if (standing.isValid() && standing.toString() == now) return;
  if (!warning || warning->empty()) {
    if (!standing.isValid()) return;
    field->setAccessibleDescription(field->property(OWN_DESCRIPTION).toString());
    field->setProperty(WARNING, QVariant());
    field->setProperty(OWN_DESCRIPTION, QVariant());
    return;
  }
  if (!standing.isValid()) field->setProperty(OWN_DESCRIPTION, field->accessibleDescription());
  field->setProperty(WARNING, now);
  field->setAccessibleDescription(now);
  announcer()->announce(field, *warning, AnnouncementPriority::medium);
}

}  // namespace tessaly::app
