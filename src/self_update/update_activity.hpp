#pragma once
// Keeps the launcher's self-update restart from ending the process in the
// middle of a game update.
//
//   game update:  auto activity = GameUpdateActivity::begin();   // for the whole run
//   restart:      auto hold = GameUpdateActivity::wait_until_idle();
//                 app.restart();
//
// Once a restart is waiting, new game updates wait in begin() until the hold is
// released (normally never: the process ends), so a stream of updates cannot
// keep the restart out forever.
#include <cstddef>

namespace kv_launcher_lib::self_update {

class GameUpdateActivity {
 public:
  // Marks one running game update until destroyed (or moved from).
  class [[nodiscard]] Scope {
   public:
    Scope(Scope&& other) noexcept;
    Scope& operator=(Scope&& other) noexcept;
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    friend class GameUpdateActivity;
    Scope() = default;
    bool active_ = true;
  };

  // Keeps new game updates from starting until destroyed (or moved from).
  class [[nodiscard]] IdleHold {
   public:
    IdleHold(IdleHold&& other) noexcept;
    IdleHold& operator=(IdleHold&& other) noexcept;
    ~IdleHold();
    IdleHold(const IdleHold&) = delete;
    IdleHold& operator=(const IdleHold&) = delete;

   private:
    friend class GameUpdateActivity;
    IdleHold() = default;
    bool active_ = true;
  };

  // Blocks while a restart holds the gate, then counts the caller as running.
  static Scope begin();
  // Closes the gate to new game updates, then blocks until none is running.
  static IdleHold wait_until_idle();
  // Game updates running right now.
  static std::size_t running();
};

}  // namespace kv_launcher_lib::self_update
