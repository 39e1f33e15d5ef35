#include "ssh/sign_in.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "api/runtime.h"
#include "names/names.h"
#include "ssh/agent.h"
#include "store/keys.h"
#include "store/putty_key.h"

#include <openssl/crypto.h>

namespace tessaly::ssh {
namespace {

constexpr std::string_view UNDECODABLE = "the key could not be decoded";

std::string file_text(std::string_view file) { return names::utf8_lossy(file); }

// Reads and decodes the key file: blocking, small.
Result<std::shared_ptr<ssh_key_struct>> load_key(const std::string& file,
                                                 const std::optional<std::string>& passphrase) {
  std::ifstream in(std::filesystem::path(file), std::ios::binary);
  if (!in) return fail(key_problem(file, passphrase.has_value(), std::strerror(errno)));
  std::string text;
  text.reserve(4096);
  std::size_t read = 0;
  char chunk[4096];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    read += static_cast<std::size_t>(in.gcount());
    if (read > store_keys::MAX_KEY_FILE_BYTES)
      return fail(Problem::KeyUnreadable{file_text(file), KeyIssue::NotAKey,
                                         std::string(store_keys::NOT_A_KEY_FILE)});
    text.append(chunk, static_cast<std::size_t>(in.gcount()));
  }
  if (store_keys::is_putty_key(text)) {
    // PuTTY's own format goes through its converter into OpenSSH's.
    auto converted = store_keys::putty_to_openssh(text, passphrase);
    if (!converted) {
      if (converted.error().is<Problem::KeyPassphrase>()) return fail(Problem::KeyPassphrase{file_text(file)});
      if (auto* unreadable = converted.error().as<Problem::KeyUnreadable>()) {
        auto named = *unreadable;
        named.file = file_text(file);
        return fail(named);
      }
      return fail(converted.error());
    }
    auto key = decode_private_key(*converted, std::nullopt);
    OPENSSL_cleanse(converted->data(), converted->size());
    if (!key) return fail(Problem::KeyUnreadable{file_text(file), KeyIssue::NotAKey, std::string(UNDECODABLE)});
    return key;
  }
  auto key = decode_private_key(text, passphrase);
  OPENSSL_cleanse(text.data(), text.size());
  if (!key) return fail(key_problem(file, passphrase.has_value(), UNDECODABLE));
  return key;
}

Problem refused(const std::string& user, SignedInBy by, bool code_asked = false) {
  return Problem::LoginRefused{user, by, code_asked};
}

asio::awaitable<Result<SignedInBy>> keyboard_interactive(std::shared_ptr<Client> client,
                                                         std::string user, std::string password,
                                                         std::shared_ptr<asker::Questions> questions,
                                                         Clock::time_point deadline) {
  bool password_used = false;
  bool code_asked = false;
  int answered = 0;
  std::optional<std::vector<std::string>> no_answers;
  auto step = co_await client->auth_kbdint(user, std::move(no_answers), deadline);
  for (;;) {
    if (!step) co_return fail(step.error());
    if (step->answer) {
      if (*step->answer == AuthAnswer::Success) co_return SignedInBy::KeyboardInteractive;
      co_return fail(refused(user, SignedInBy::KeyboardInteractive, code_asked));
    }
    if (answered >= KBDINT_REQUEST_LIMIT)
      co_return fail(refused(user, SignedInBy::KeyboardInteractive, code_asked));

    const KbdintPage& page = step->page;
    std::vector<std::string> answers(page.prompts.size());
    std::vector<std::size_t> asked;  // the places of the prompts put to the user
    asker::Question::SignIn question{page.name, page.instructions, {}};
    for (std::size_t i = 0; i < page.prompts.size(); ++i) {
      // The password answers one hidden prompt per sign-in, the first; a
      // hidden prompt after it (asked again, or a code) is the user's.
      if (!password_used && !page.prompts[i].echo) {
        answers[i] = password;
        password_used = true;
        continue;
      }
      asked.push_back(i);
      question.prompts.push_back({page.prompts[i].text, page.prompts[i].echo});
    }
    if (!asked.empty()) {
      code_asked = true;
      if (!questions) co_return fail(Problem::SecondFactorAsked{});
      const auto asked_at = Clock::now();
      auto asking = questions->sign_in(std::move(question));
      auto values = co_await std::move(asking);
      deadline += Clock::now() - asked_at;
      if (!values) co_return fail(Problem::Cancelled{});
      for (std::size_t k = 0; k < asked.size() && k < values->size(); ++k)
        answers[asked[k]] = std::move((*values)[k]);
    }
    ++answered;
    std::optional<std::vector<std::string>> given(std::move(answers));
    step = co_await client->auth_kbdint(user, std::move(given), deadline);
  }
}

asio::awaitable<Result<SignedInBy>> by_password(std::shared_ptr<Client> client, std::string user,
                                                std::string password,
                                                std::shared_ptr<asker::Questions> questions,
                                                Clock::time_point deadline) {
  auto answer = co_await client->auth_password(user, password, deadline);
  if (!answer) co_return fail(answer.error());
  if (*answer == AuthAnswer::Success) co_return SignedInBy::Password;
  const AuthMethods methods = client->methods();
  if (methods.keyboard_interactive && !methods.password) {
    auto second = keyboard_interactive(std::move(client), std::move(user), std::move(password),
                                       std::move(questions), deadline);
    co_return co_await std::move(second);
  }
  co_return fail(refused(user, SignedInBy::Password));
}

asio::awaitable<Result<SignedInBy>> by_key_file(std::shared_ptr<Client> client, std::string user,
                                                Credentials::KeyFile key_file,
                                                Clock::time_point deadline) {
  auto load = [file = key_file.file, passphrase = key_file.passphrase] {
    return load_key(file, passphrase);
  };
  auto key = co_await api::on_blocking_pool(std::move(load));
  if (!key) co_return fail(key.error());
  // libssh signs an RSA key with the best hash the server lists in
  // "server-sig-algs" (rsa-sha2-512, then rsa-sha2-256, else ssh-rsa).
  auto answer = co_await client->auth_key(user, std::move(*key), deadline);
  if (!answer) co_return fail(answer.error());
  if (*answer == AuthAnswer::Success) co_return SignedInBy::Key;
  co_return fail(refused(user, SignedInBy::Key));
}

}  // namespace

Problem key_problem(std::string_view file, bool passphrase_given, std::string_view failure) {
  const std::string shown = file_text(file);
  const std::filesystem::path path{std::string(file)};
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) && !ec)
    return Problem::KeyUnreadable{shown, KeyIssue::Missing, std::strerror(ENOENT)};
  auto described = store_keys::read_key_file(path);
  if (!described) {
    if (described.error().is<Problem::KeyUnreadable>()) return described.error();
  } else if (described->needs_passphrase) {
    // Missing, or given and wrong: either way the pass phrase is at fault.
    (void)passphrase_given;
    return Problem::KeyPassphrase{shown};
  }
  return Problem::KeyUnreadable{shown, KeyIssue::NotAKey, std::string(failure)};
}

asio::awaitable<Result<SignedInBy>> sign_in(std::shared_ptr<Client> client, std::string user,
                                            Credentials credentials,
                                            std::shared_ptr<asker::Questions> questions,
                                            Clock::time_point deadline) {
  if (auto* password = std::get_if<Credentials::Password>(&credentials.value)) {
    auto signing = by_password(std::move(client), std::move(user), std::move(password->password),
                               std::move(questions), deadline);
    co_return co_await std::move(signing);
  }
  if (auto* key_file = std::get_if<Credentials::KeyFile>(&credentials.value)) {
    auto signing = by_key_file(std::move(client), std::move(user), std::move(*key_file), deadline);
    co_return co_await std::move(signing);
  }
  auto signing = sign_in_with_agent(std::move(client), std::move(user), deadline);
  co_return co_await std::move(signing);
}

}  // namespace tessaly::ssh
