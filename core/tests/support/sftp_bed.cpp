#include "support/sftp_bed.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>

namespace tessaly::testing {

namespace fs = std::filesystem;

namespace {

SftpBed* bed = nullptr;

}  // namespace

// Stops the server, then removes the accounts, once every test has run.
struct SftpBedEnvironment : ::testing::Environment {
  void TearDown() override {
    delete bed;
    bed = nullptr;
  }
};

namespace {
[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new SftpBedEnvironment);
}  // namespace

SftpBed& SftpBed::get() {
  if (!bed) bed = new SftpBed();
  return *bed;
}

SftpBed::SftpBed() {
  if (TestAccounts::unavailable()) {
    own_ = std::make_unique<TempDir>();
    return;
  }
  accounts_ = std::make_unique<TestAccounts>();
  account_ = &accounts_->create();
  noisy_ = &accounts_->create({.noisy_bashrc = true});
  key_ = std::make_unique<KeyFiles>(make_key(accounts_->folder() / "client_key", KeyType::Ed25519));
  key_text_ = TempDir::read(key_->private_key);
}

SftpBed::~SftpBed() {
  server_.reset();  // before the accounts it serves
  accounts_.reset();
}

std::optional<std::string> SftpBed::ssh_unavailable() const {
  if (!account_) return TestAccounts::unavailable();
  return std::nullopt;
}

SshServer& SftpBed::server() {
  if (!server_) {
    server_ = std::make_unique<SshServer>();
    server_->authorize(account_->name, *key_);
    server_->authorize(noisy_->name, *key_);
  }
  return *server_;
}

SftpServerOptions SftpBed::pipe_options() const {
  SftpServerOptions options;
  if (account_) {
    options.uid = account_->uid;
    options.gid = account_->gid;
    options.start_folder = account_->home;
  }
  return options;
}

fs::path SftpBed::new_folder() {
  const std::string name = "t" + std::to_string(++folders_);
  fs::path folder = account_ ? account_->home / name : own_->path() / name;
  fs::create_directory(folder);
  give(folder);
  return folder;
}

void SftpBed::give(const fs::path& path) const {
  if (!account_) return;
  if (::lchown(path.c_str(), account_->uid, account_->gid) != 0)
    throw std::runtime_error("cannot give " + path.string() + " to the test account");
}

}  // namespace tessaly::testing
