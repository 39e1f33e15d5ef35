/*
 * Signs a user in by whichever alternative the credentials hold, and turns the server's answer
 * into the way that worked or a Problem. A password that does not succeed may lead on to
 * keyboard-interactive, which reuses it for the first hidden prompt and puts the other prompts to
 * the user. Errors from the client pass through unchanged, while a plain refusal becomes
 * LoginRefused with the way that was tried. The deadline travels by value, so time added for the
 * user's answers stays within the keyboard-interactive exchange.
 */
#include "ssh/sign_in.h"

#include "ssh/agent.h"

namespace tessaly::ssh {
namespace {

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
  // Absent answers begin the exchange; later calls always carry a list.
  std::optional<std::vector<std::string>> no_answers;
  auto step = co_await client->auth_kbdint(user, std::move(no_answers), deadline);
  for (;;) {
    if (!step) co_return fail(step.error());
    if (step->answer) {
      if (*step->answer == AuthAnswer::Success) co_return SignedInBy::KeyboardInteractive;
      co_return fail(refused(user, SignedInBy::KeyboardInteractive, code_asked));
    }
    // Checked after the final answer, so a success that follows the fourth answered page still
    // counts; a fifth page ends the sign-in as refused.
    if (answered >= KBDINT_REQUEST_LIMIT)
      co_return fail(refused(user, SignedInBy::KeyboardInteractive, code_asked));

    // A reference into step, so it must not be used once step is assigned again at the end of the
    // loop.
    const KbdintPage& page = step->page;
    std::vector<std::string> answers(page.prompts.size());
    // With a hidden password prompt and then a code prompt on the first page, asked is {1}, and
    // the user's values[0] goes to answers[1].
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
      // Never reset, so a refusal on a later page still tells that the user was asked something,
      // be it a hidden or a visible prompt.
      code_asked = true;
      if (!questions) co_return fail(Problem::SecondFactorAsked{});
      const auto asked_at = Clock::now();
      auto asking = questions->sign_in(std::move(question));
      auto values = co_await std::move(asking);
      // With 20 s left when the question opens and 12 s spent answering, the server still has 20 s
      // afterwards.
      deadline += Clock::now() - asked_at;
      if (!values) co_return fail(Problem::Cancelled{});
      // Bounded by both sizes: prompts without a value keep an empty answer, and surplus values
      // are ignored.
      for (std::size_t k = 0; k < asked.size() && k < values->size(); ++k)
        answers[asked[k]] = std::move((*values)[k]);
    }
    ++answered;
    // Set even when the page had no prompts: that page is answered with an empty list, which is
    // distinct from the absent one above.
    std::optional<std::vector<std::string>> given(std::move(answers));
    step = co_await client->auth_kbdint(user, std::move(given), deadline);
  }
}

asio::awaitable<Result<SignedInBy>> by_password(std::shared_ptr<Client> client, std::string user,
                                                std::string password,
                                                std::shared_ptr<asker::Questions> questions,
                                                Clock::time_point deadline) {
  // Passed as named values, not moved, because keyboard-interactive may need both again below.
  auto answer = co_await client->auth_password(user, password, deadline);
  if (!answer) co_return fail(answer.error());
  if (*answer == AuthAnswer::Success) co_return SignedInBy::Password;
  const AuthMethods methods = client->methods();
  // While the password method is still listed, the answer stands as a refusal of the password; the
  // second way is tried only when keyboard-interactive is listed without it.
  if (methods.keyboard_interactive && !methods.password) {
    auto second = keyboard_interactive(std::move(client), std::move(user), std::move(password),
                                       std::move(questions), deadline);
    co_return co_await std::move(second);
  }
  co_return fail(refused(user, SignedInBy::Password));
}

asio::awaitable<Result<SignedInBy>> by_key(std::shared_ptr<Client> client, std::string user,
                                           Credentials::Key key, Clock::time_point deadline) {
  // libssh signs an RSA key with the best hash the server lists in
  // "server-sig-algs" (rsa-sha2-512, then rsa-sha2-256, else ssh-rsa).
  auto answer = co_await client->auth_key(user, std::move(key.key), deadline);
  if (!answer) co_return fail(answer.error());
  if (*answer == AuthAnswer::Success) co_return SignedInBy::Key;
  co_return fail(refused(user, SignedInBy::Key));
}

}  // namespace

asio::awaitable<Result<SignedInBy>> sign_in(std::shared_ptr<Client> client, std::string user,
                                            Credentials credentials,
                                            std::shared_ptr<asker::Questions> questions,
                                            Clock::time_point deadline) {
  if (auto* password = std::get_if<Credentials::Password>(&credentials.value)) {
    auto signing = by_password(std::move(client), std::move(user), std::move(password->password),
                               std::move(questions), deadline);
    co_return co_await std::move(signing);
  }
  if (auto* key = std::get_if<Credentials::Key>(&credentials.value)) {
    auto signing = by_key(std::move(client), std::move(user), std::move(*key), deadline);
    co_return co_await std::move(signing);
  }
  // Reached by whatever is neither a password nor a key, so a new alternative in Credentials would
  // go to the agent unless it gets its own branch above.
  auto signing = sign_in_with_agent(std::move(client), std::move(user), deadline);
  co_return co_await std::move(signing);
}

}  // namespace tessaly::ssh
