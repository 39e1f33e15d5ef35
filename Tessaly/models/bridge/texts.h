// The interface's texts in the user's language: every text is found by its
// dotted key; a key with values is formatted through its own function
// (models/text_keys.h, made from the table of keys).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "models/bridge/text_keys.h"

namespace tessaly::app {

// One value of a text: a text inserted as given, or a count written with the
// locale's digit grouping.
struct TextValue {
  std::variant<std::string_view, std::int64_t> value;
  static TextValue text(std::string_view t) { return {t}; }
  static TextValue count(std::int64_t n) { return {n}; }
};

class Texts {
 public:
  // The texts of `language` ("de"), English for what it does not translate;
  // the table of an unknown language is empty. Counts follow the language's
  // locale.
  static std::shared_ptr<const Texts> forLanguage(std::string language);

  const std::string& language() const { return language_; }
  // The format of a key: the language's, else English, else the key itself.
  // With a count, the key's form for that count where the table gives one
  // ("key[one]"), the language's own forms before English's.
  std::string format(std::string_view key, std::optional<std::int64_t> count = std::nullopt) const;
  // The key's format for its values, in the form of its one count when it
  // has exactly one; a menu item's mark of its mnemonic left out.
  std::string localized(std::string_view key, std::initializer_list<TextValue> values) const;
  // The same as a menu item's text: the key's mark kept, each "&" of the
  // values doubled so that it shows.
  std::string localizedMenu(std::string_view key, std::initializer_list<TextValue> values) const;
  // The formats the language's own file gives.
  const std::map<std::string, std::string, std::less<>>& translated() const { return own_; }

 private:
  std::string filled(std::string_view key, std::initializer_list<TextValue> values, bool menu) const;

  std::string language_;
  std::map<std::string, std::string, std::less<>> own_;
};

// The texts in use, made on first use for the system's language; the
// settings' language replaces them at start.
std::shared_ptr<const Texts> currentTexts();
void setCurrentTexts(std::shared_ptr<const Texts> texts);

// `format` with its "%@" and "%n$@" placeholders filled with `values`, each
// inserted verbatim: a "%@" inside a value stays as it is. Values beyond the
// placeholders are left out; "%%" is one percent sign.
std::string fillFormat(std::string_view format, const std::vector<std::string>& values);

// A count written as the current language writes it, with its grouping.
std::string countText(std::int64_t count);

// The current texts' format of a key with these values.
std::string localized(std::string_view key, std::initializer_list<TextValue> values = {});
// The same as a menu item's text, with its mnemonic's mark.
std::string localizedMenu(std::string_view key, std::initializer_list<TextValue> values = {});

}  // namespace tessaly::app
