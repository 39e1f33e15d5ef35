// The address parser follows what ssh, sftp and scp themselves accept, as far
// as a server field needs: options that carry the user or the port, the
// destination's own user and port winning over them, and the folder an
// address or an scp destination names.
#include "store/addresses.h"

#include <algorithm>
#include <array>
#include <vector>

#include "names/names.h"
#include "store/text_walk.h"

namespace tessaly {
namespace connections {
namespace {

constexpr std::uint16_t SSH_PORT = 22;
constexpr std::uint32_t PORT_MAX = 65535;

// The option letters of a command: those that take an argument, and the
// letters that give the user and the port ('\0': the command has none).
struct Command {
  std::string_view word;
  std::string_view takes_argument;
  char user_letter;
  char port_letter;
};
constexpr std::array<Command, 3> COMMANDS{{
    {"ssh", "BbcDEeFIiJLlmOoPpQRSWw", 'l', 'p'},
    {"sftp", "BbcDFiJloPRSsX", '\0', 'P'},
    {"scp", "cDFiJlMoPSX", '\0', 'P'},
}};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view text) { return std::all_of(text.begin(), text.end(), is_digit); }

// Digits read as a number, held just past PORT_MAX so that no run of
// digits overflows.
std::uint32_t digits_value(std::string_view digits) {
  std::uint32_t value = 0;
  for (char c : digits) {
    value = std::min(value * 10 + static_cast<std::uint32_t>(c - '0'), PORT_MAX + 1);
  }
  return value;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string lossy_text(BytesView bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const store_text::Scalar scalar = store_text::next_scalar(bytes, at);
    if (scalar.value < 0) {
      text += "\xEF\xBF\xBD";
    } else {
      text.append(bytes.substr(at, scalar.length));
    }
    at += scalar.length;
  }
  return text;
}

// sftp://user;parameters@host:port/path
AddressGuess parse_url(std::string_view rest) {
  AddressGuess guess;
  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  std::string_view host_part = authority;
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view user = authority.substr(0, at);
    user = user.substr(0, user.find(';'));
    std::string decoded = lossy_text(percent_decode(user));
    if (!decoded.empty()) guess.user = std::move(decoded);
    host_part = authority.substr(at + 1);
  }
  const HostPortText host_port = split_host_port(host_part);
  guess.host = std::string(host_port.host);
  if (host_port.port) guess.port = port_number(*host_port.port);

  if (slash == std::string_view::npos) return guess;
  const std::string_view path = rest.substr(slash);
  if (path == "/" || path == "/~") return guess;  // the home folder
  if (path.starts_with("/~/")) {
    const std::string_view inside_home = path.substr(3);
    if (!inside_home.empty()) guess.folder = percent_decode(inside_home);
  } else {
    guess.folder = percent_decode(path);
  }
  return guess;
}

// user@host:port or user@host:folder, as scp takes a destination.
AddressGuess parse_scp_destination(std::string_view text) {
  AddressGuess guess;
  std::string_view host_part = text;
  const std::size_t at = text.substr(0, text.find('/')).rfind('@');
  if (at != std::string_view::npos) {
    if (at > 0) guess.user = std::string(text.substr(0, at));
    host_part = text.substr(at + 1);
  }
  const HostPortText host_port = split_host_port(host_part);
  guess.host = std::string(host_port.host);
  if (host_port.port && !host_port.port->empty()) {
    if (all_digits(*host_port.port)) {
      guess.port = port_number(*host_port.port);
    } else {
      guess.folder = Bytes(*host_port.port);
    }
  }
  return guess;
}

// The user and port that the options of a command line set; a later option
// replaces an earlier one.
struct CommandOptions {
  std::optional<std::string> user;
  std::optional<std::uint16_t> port;

  void apply(const Command& command, char letter, std::string_view argument) {
    if (letter == command.port_letter) {
      port = port_number(argument);
    } else if (letter == command.user_letter) {
      user = std::string(argument);
    } else if (letter == 'o') {
      const std::size_t equals = argument.find('=');
      if (equals == std::string_view::npos) return;
      const std::string key = ascii_lower(names::trim_white(argument.substr(0, equals)));
      const std::string_view value = names::trim_white(argument.substr(equals + 1));
      if (key == "port") {
        port = port_number(value);
      } else if (key == "user") {
        user = std::string(value);
      }
    }
  }
};

AddressGuess parse_command(const Command& command, const std::vector<std::string_view>& words) {
  CommandOptions options;
  std::optional<std::string_view> destination;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (word.size() >= 2 && word.front() == '-') {
      // A cluster of flags, ended by the first letter that takes an
      // argument: the rest of the word, else the next word.
      for (std::size_t at = 1; at < word.size(); ++at) {
        const char letter = word[at];
        if (command.takes_argument.find(letter) == std::string_view::npos) continue;
        if (at + 1 < word.size()) {
          options.apply(command, letter, word.substr(at + 1));
        } else if (i + 1 < words.size()) {
          options.apply(command, letter, words[++i]);
        }
        break;
      }
      continue;
    }
    // A second operand is a remote command or a copy's target: done.
    if (destination) break;
    destination = word;
  }

  AddressGuess guess = destination ? parse_destination(*destination) : AddressGuess{};
  if (!guess.user && options.user && !options.user->empty()) guess.user = options.user;
  if (!guess.port) guess.port = options.port;
  return guess;
}

std::string user_at_host(const Connection& connection) {
  std::string host(names::trim_white(connection.host));
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  const std::string_view user = names::trim_white(connection.user);
  if (user.empty()) return host;
  return std::string(user) + "@" + host;
}

}  // namespace

AddressGuess parse_address(std::string_view text) {
  const std::vector<std::string_view> words = store_text::white_words(text);
  if (words.size() >= 2) {
    for (const Command& command : COMMANDS) {
      if (words.front() == command.word) return parse_command(command, words);
    }
  }
  return parse_destination(names::trim_white(text));
}

AddressGuess parse_destination(std::string_view text) {
  const std::size_t scheme_end = text.find("://");
  if (scheme_end != std::string_view::npos) {
    const std::string scheme = ascii_lower(text.substr(0, scheme_end));
    if (scheme == "sftp" || scheme == "ssh" || scheme == "scp") {
      return parse_url(text.substr(scheme_end + 3));
    }
  }
  return parse_scp_destination(text);
}

HostPortText split_host_port(std::string_view text) {
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']', 1);
    if (close != std::string_view::npos) {
      HostPortText split{text.substr(1, close - 1), std::nullopt};
      // Anything after the bracket other than ":port" is dropped.
      if (close + 1 < text.size() && text[close + 1] == ':') split.port = text.substr(close + 2);
      return split;
    }
  }
  if (std::count(text.begin(), text.end(), ':') == 1) {
    const std::size_t colon = text.find(':');
    return {text.substr(0, colon), text.substr(colon + 1)};
  }
  // No colon, or an IPv6 address written without brackets.
  return {text, std::nullopt};
}

Bytes percent_decode(std::string_view text) {
  Bytes bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(text[i]);
    }
  }
  return bytes;
}

std::optional<std::uint16_t> port_number(std::string_view text) {
  if (text.empty() || !all_digits(text)) return std::nullopt;
  const std::uint32_t value = digits_value(text);
  if (value == 0 || value > PORT_MAX) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::string address_text(const Connection& connection) {
  std::string text = user_at_host(connection);
  if (connection.port != SSH_PORT) text += ":" + std::to_string(connection.port);
  return text;
}

}  // namespace connections

std::string connection_address(const Connection& connection) {
  return connections::address_text(connection);
}

std::string scp_address(const Connection& connection, BytesView path) {
  return connections::user_at_host(connection) + ":" + names::text(path);
}

std::uint16_t port_of_text(std::string_view text) {
  std::string_view digits = names::trim_white(text);
  if (digits.empty()) return connections::SSH_PORT;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || !connections::all_digits(digits)) return 0;
  const std::uint32_t value = connections::digits_value(digits);
  return value > connections::PORT_MAX ? 0 : static_cast<std::uint16_t>(value);
}

}  // namespace tessaly
