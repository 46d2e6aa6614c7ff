import { useState } from "react";
import { useTranslation } from "react-i18next";
import { NotificationStack } from "./components/NotificationStack";
import { UpdateProgressBar, type UpdateBarStatus } from "./components/UpdateProgressBar";
import { GameSidebar } from "./features/game-list/GameSidebar";
import { useGames } from "./features/game-list/useGames";
import { GamePage } from "./features/game-page/GamePage";
import { ConfirmInstallDirModal } from "./features/install/ConfirmInstallDirModal";
import { UnsupportedGameFileModal } from "./features/install/UnsupportedGameFileModal";
import { useLocalePreference } from "./hooks/useLocalePreference";
import { useLoginPromptPreference } from "./hooks/useLoginPromptPreference";
import { useNotifications } from "./hooks/useNotifications";
import { useStartupNotification } from "./hooks/useStartupNotification";
import { useUpdateProgress } from "./hooks/useUpdateProgress";

// Shown by the update bar while the debug entry of the tools menu is on.
export const debugUpdateStatus: UpdateBarStatus = { step: "Downloading", progress: 0, autoClose: false };

// The page frame. The hooks are created in this order on purpose: their start
// work is issued in the same order (notifications, language, games, sign-in,
// update progress), then the start-up notice and the sign-in prompt choice.
export default function App() {
  const { t } = useTranslation();
  const { notifications, pushNotification, closeNotification } = useNotifications();
  useLocalePreference();
  const games = useGames(t, pushNotification);
  const { refreshGames } = games;
  // useLauncherAuth
  const { updateStatus, clearUpdateStatus } = useUpdateProgress(refreshGames);
  useStartupNotification(pushNotification);
  useLoginPromptPreference();

  const [collapsed, setCollapsed] = useState(false);
  const [showDebugGlobalProgress, setShowDebugGlobalProgress] = useState(false);
  const barStatus = updateStatus ?? (showDebugGlobalProgress ? debugUpdateStatus : null);
  const closeBar = () => {
    if (updateStatus) clearUpdateStatus();
    else setShowDebugGlobalProgress(false);
  };

  return (
    <div className="flex h-screen overflow-hidden bg-gray-900 text-white">
      <GameSidebar
        games={games.games}
        collapsed={collapsed}
        setCollapsed={setCollapsed}
        selectedId={games.selected}
        onSelect={games.setSelected}
        onSettingsClick={() => {}}
        isLoading={games.isLoadingGames}
      />
      <main className="min-w-0 flex-1 overflow-y-auto">
        <GamePage
          game={games.selectedGame}
          isLoading={games.isLoadingGames}
          onFind={games.onFind}
          onChangeInstallDir={games.onChangeInstallDir}
          onStart={games.onStart}
          onRefresh={refreshGames}
          onToggleFavorite={games.onToggleFavorite}
          onNotify={pushNotification}
          isUpdaterServiceAvailable={games.isUpdaterServiceAvailable}
          showDebugGlobalProgress={showDebugGlobalProgress}
          onToggleDebugGlobalProgress={() => setShowDebugGlobalProgress((on) => !on)}
        />
      </main>
      <UpdateProgressBar status={barStatus} onClose={closeBar} />
      <NotificationStack items={notifications} onClose={closeNotification} />
      {/* LoginPromptModal */}
      <ConfirmInstallDirModal
        pending={games.pendingInstallDetection}
        onClose={() => games.setPendingInstallDetection(null)}
        onPickByHand={games.onPickInstallByHand}
        onConfirm={games.onConfirmDetectedInstall}
      />
      <UnsupportedGameFileModal
        pending={games.pendingUnsupportedInstall}
        onClose={() => games.setPendingUnsupportedInstall(null)}
        onConfirm={games.onConfirmUnsupportedInstall}
      />
      {/* SettingsModal */}
    </div>
  );
}
