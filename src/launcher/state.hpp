#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/notifier.hpp"
#include "catalogue/known_title.hpp"
#include "db/database.hpp"
#include "game_updater/update_keys.hpp"
#include "kv_api_client/kv_api_client.hpp"
#include "launcher/auth/pending_login.hpp"
#include "launcher_api_client/launcher_api_client.hpp"
#include "launcher_api_client/manifest.hpp"
#include "website_trpc_client/client.hpp"

namespace kv_launcher_lib::launcher {

// A value behind one exclusive lock; holders keep it for short operations only.
template <typename T>
class Locked {
 public:
  template <typename... A>
  explicit Locked(A&&... args) : value_(std::forward<A>(args)...) {}

  class Guard {
   public:
    Guard(std::mutex& m, T& v) : lock_(m), value_(v) {}
    T& operator*() { return value_; }
    T* operator->() { return &value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T& value_;
  };

  Guard lock() { return Guard(mutex_, value_); }

 private:
  std::mutex mutex_;
  T value_;
};

using base::AppNotification;
using base::NotificationLevel;

using SharedDatabase = std::shared_ptr<Locked<db::Database>>;

struct AppState {
  launcher_api_client::LauncherApiClient launcher_api;
  SharedDatabase database;
  std::shared_ptr<kv_api_client::KvApiClient> kv_api;
  std::map<catalogue::KnownTitle, launcher_api_client::GameEntry> manifest;
  std::shared_ptr<Locked<std::optional<AppNotification>>> startup_notification;
  bool updater_service_available = false;
  // Keys of the game-update archives: the build's, or a runner's own signer's.
  game_updater::UpdateKeys update_keys;
  std::shared_ptr<const website_trpc_client::WebsiteTrpcClient> website;
  std::shared_ptr<Locked<std::optional<auth::PendingLauncherLogin>>> pending_login =
      std::make_shared<Locked<std::optional<auth::PendingLauncherLogin>>>();
  // Sign-outs so far. Changed only with both the database and the pending
  // sign-in locks held, so either lock is enough to read it: a code exchange
  // that sees it move while the website answered drops its result.
  std::uint64_t sign_outs = 0;
  auth::LoginLimits login_limits;
};

}  // namespace kv_launcher_lib::launcher
