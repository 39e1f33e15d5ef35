#include "models/desktop/app_start.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <future>
#include <malloc.h>

#include "models/bridge/texts.h"
#include "models/common/bundle.h"

namespace tessaly::app {

std::string dataFolder(const QProcessEnvironment& environment) {
  QString data = environment.value(QStringLiteral("XDG_DATA_HOME"));
  if (data.isEmpty() || !QDir::isAbsolutePath(data)) data = QDir::homePath() + "/.local/share";
  return data.toStdString();
}

std::string appFolder(const QProcessEnvironment& environment) {
  return dataFolder(environment) + "/" + bundleIdentifier();
}

std::string dataFolder() { return dataFolder(QProcessEnvironment::systemEnvironment()); }

std::string appFolder() { return appFolder(QProcessEnvironment::systemEnvironment()); }

void giveLargeBlocksBack() {
  constexpr int MAPPED_FROM = 128 * 1024;
  ::mallopt(M_MMAP_THRESHOLD, MAPPED_FROM);
}

Expected<std::shared_ptr<Core>> openCore(const std::string& appFolder, const std::string& downloads,
                                         std::shared_ptr<platform::Platform> platform) {
  auto opened = std::make_shared<std::promise<api::Outcome<std::shared_ptr<Core>>>>();
  auto result = opened->get_future();
  Core::open(appFolder, downloads, std::move(platform),
             [opened](api::Outcome<std::shared_ptr<Core>> outcome) {
               opened->set_value(std::move(outcome));
             });
  return fromOutcome<std::shared_ptr<Core>>(result.get());
}

bool givePrograms(Core& core, const std::string& rsync, const std::string& relay) {
  QFileInfo rsyncFile(QString::fromStdString(rsync));
  QFileInfo relayFile(QString::fromStdString(relay));
  if (!rsyncFile.isFile() || !rsyncFile.isExecutable()) return false;
  if (!relayFile.isFile() || !relayFile.isExecutable()) return false;
  core.set_programs(rsync, relay);
  return true;
}

std::string fatalMessage(const Failure& error) {
  auto problem = std::get_if<Problem>(&error.value);
  // The app folder held: another copy of the program is running.
  if (problem && problem->is<Problem::DataInUse>()) return texts::launchDataInUse(appDisplayName());
  std::string message = problemFromError(error, {}).text();
  const std::string details = fatalDetails(error);
  if (!details.empty() && details != message) message += "\n\n" + details;
  return message;
}

std::string fatalDetails(const Failure& error) {
  if (auto problem = std::get_if<Problem>(&error.value)) return problem_message(*problem).details;
  if (auto foreign = std::get_if<ForeignError>(&error.value)) return foreign->description;
  return problemFromError(error, {}).details.value_or("");
}

}  // namespace tessaly::app
