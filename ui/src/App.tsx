import { useState } from "react";
import { useTranslation } from "react-i18next";
import { NotificationStack } from "./components/NotificationStack";
import { UpdateProgressBar, type UpdateBarStatus } from "./components/UpdateProgressBar";
import { LoginPromptModal, useAccountActions, useLauncherAuth } from "./features/auth";
import { GameSidebar, useGames } from "./features/game-list";
import { GameActionsProvider, GamePage, type GameActions } from "./features/game-page";
import { ConfirmInstallDirModal, UnsupportedGameFileModal } from "./features/install";
import { SettingsModal, SettingsProvider, type Settings } from "./features/settings";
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
// Reads already made before the first render (`beginStartReads`) are taken
// over by their hooks rather than made again.
export default function App() {
  const { t } = useTranslation();
  const { notifications, pushNotification, closeNotification } = useNotifications();
  const { currentLocale, setCurrentLocale, languageOptions } = useLocalePreference();
  const games = useGames(t, pushNotification);
  const { refreshGames } = games;
  const auth = useLauncherAuth({
    // The account actions are made below, after the saved prompt choice;
    // events arrive only after this render has finished.
    onCompleted: (user) => account.onLoginCompleted(user),
    onFailed: (message) => pushNotification("error", message),
  });
  const { updateStatus, clearUpdateStatus } = useUpdateProgress(refreshGames);
  useStartupNotification(pushNotification);
  const account = useAccountActions(auth, useLoginPromptPreference(), pushNotification);
  const [settingsOpen, setSettingsOpen] = useState(false);

  const [collapsed, setCollapsed] = useState(false);
  const [showDebugGlobalProgress, setShowDebugGlobalProgress] = useState(false);
  const barStatus = updateStatus ?? (showDebugGlobalProgress ? debugUpdateStatus : null);
  const closeBar = () => {
    if (updateStatus) clearUpdateStatus();
    else setShowDebugGlobalProgress(false);
  };

  const gameActions: GameActions = {
    onFind: games.onFind,
    onChangeInstallDir: games.onChangeInstallDir,
    onStart: games.onStart,
    onRefresh: refreshGames,
    onToggleFavorite: games.onToggleFavorite,
    onNotify: pushNotification,
    isUpdaterServiceAvailable: games.isUpdaterServiceAvailable,
    showDebugGlobalProgress,
    onToggleDebugGlobalProgress: () => setShowDebugGlobalProgress((on) => !on),
  };
  const settings: Settings = {
    currentLocale,
    languageOptions,
    launcherAuthState: auth.authState,
    pendingLogin: auth.pendingLogin,
    isAuthBusy: auth.loading,
    onLocaleChanged: setCurrentLocale,
    onStartLogin: account.startLoginFromPage,
    onLogout: account.logoutFromPage,
    onCancelPendingLogin: auth.cancelPendingLogin,
  };

  return (
    <div className="flex h-screen overflow-hidden bg-gray-900 text-white">
      <GameSidebar
        games={games.games}
        collapsed={collapsed}
        setCollapsed={setCollapsed}
        selectedId={games.selected}
        onSelect={games.setSelected}
        onSettingsClick={() => setSettingsOpen(true)}
        isLoading={games.isLoadingGames}
      />
      <main className="min-w-0 flex-1 overflow-y-auto">
        <GameActionsProvider value={gameActions}>
          <GamePage game={games.selectedGame} isLoading={games.isLoadingGames} />
        </GameActionsProvider>
      </main>
      <UpdateProgressBar status={barStatus} onClose={closeBar} />
      <NotificationStack items={notifications} onClose={closeNotification} />
      <LoginPromptModal
        isOpen={account.showLoginPrompt && !auth.authState.logged_in}
        pendingLogin={auth.pendingLogin !== null}
        isAuthBusy={auth.loading}
        onDismiss={account.dismissLoginPrompt}
        onStartLogin={account.startLoginFromPage}
      />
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
      <SettingsProvider value={settings}>
        <SettingsModal isOpen={settingsOpen} onClose={() => setSettingsOpen(false)} />
      </SettingsProvider>
    </div>
  );
}
