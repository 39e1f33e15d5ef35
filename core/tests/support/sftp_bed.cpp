/*
 * Keeps the one bed that a suite's SFTP tests share, reached through get between start_suite and
 * end_suite. With test accounts it borrows the account, key and server of ServerBed; without them
 * it owns a temporary folder, and account_ stays null. The other methods choose their behaviour by
 * that null.
 */
#include "support/sftp_bed.h"

#include <unistd.h>

#include <stdexcept>

namespace tessaly::testing {

namespace fs = std::filesystem;

namespace {

std::unique_ptr<SftpBed> bed;

}  // namespace

SftpBed& SftpBed::get() {
  if (!bed) throw std::logic_error("the suite's fixture made no SFTP bed");
  return *bed;
}

void SftpBed::start_suite() {
  bed.reset(new SftpBed());
  if (TestAccounts::unavailable()) {
    bed->own_ = std::make_unique<TempDir>();
    return;
  }
  ServerBed::start_suite();
  bed->key_ = &new_key("client_key");
  bed->key_text_ = TempDir::read(bed->key_->private_key);
  bed->account_ = &new_account({}, {bed->key_});
  bed->noisy_ = &new_account({.noisy_bashrc = true}, {bed->key_});
}

void SftpBed::end_suite() {
  // The bed goes first, as it points into what ServerBed owns.
  bed.reset();
  ServerBed::end_suite();
}

std::optional<std::string> SftpBed::ssh_unavailable() const {
  if (!account_) return TestAccounts::unavailable();
  return std::nullopt;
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
  // Counts up within the suite: t1, then t2, so tests never share a folder.
  const std::string name = "t" + std::to_string(++folders_);
  fs::path folder = account_ ? account_->home / name : own_->path() / name;
  fs::create_directory(folder);
  give(folder);
  return folder;
}

void SftpBed::give(const fs::path& path) const {
  if (!account_) return;
  // Changes a link itself, not the file it points to.
  if (::lchown(path.c_str(), account_->uid, account_->gid) != 0)
    throw std::runtime_error("cannot give " + path.string() + " to the test account");
}

}  // namespace tessaly::testing
