/*
 * Reads the echo service's address from the bundle, describes the request to it and takes an
 * address out of the answer. It sends nothing itself and keeps no state; each step gives none
 * instead of a doubtful value.
 */
#include "models/connections/public_address.h"

#include <arpa/inet.h>

#include <QString>
#include <QUrl>

#include "models/common/bundle.h"

namespace tessaly::app {

bool isAddressText(const std::string& text) {
  unsigned char address[16];
  if (text.find('\0') != std::string::npos) return false;
  return inet_pton(AF_INET, text.c_str(), address) == 1 || inet_pton(AF_INET6, text.c_str(), address) == 1;
}

std::optional<std::string> publicAddressService() {
  auto service = bundle().text("TYPublicAddressURL");
  if (!service) return std::nullopt;
  QUrl url(QString::fromStdString(*service), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != "https" || url.host().isEmpty()) return std::nullopt;
  return service;
}

platform::HttpRequest publicAddressRequest(const std::string& service) {
  return {service, PUBLIC_ADDRESS_TIMEOUT_MS, PUBLIC_ADDRESS_MAX_BODY, PUBLIC_ADDRESS_MAX_REDIRECTS};
}

std::optional<std::string> publicAddressOfAnswer(const platform::HttpResult& result) {
  auto response = std::get_if<platform::HttpResponse>(&result);
  if (!response || response->status != 200) return std::nullopt;
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(response->body.data()),
                                         qsizetype(response->body.size()))
                           .trimmed();
  // A captive portal's page or a service's error text is no address.
  std::string address = text.toStdString();
  if (!isAddressText(address)) return std::nullopt;
  return address;
}

}  // namespace tessaly::app
