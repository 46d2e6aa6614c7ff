import { useState } from "react";
import { NotificationStack } from "./components/NotificationStack";
import { UpdateProgressBar, type UpdateBarStatus } from "./components/UpdateProgressBar";
import { useLocalePreference } from "./hooks/useLocalePreference";
import { useLoginPromptPreference } from "./hooks/useLoginPromptPreference";
import { useNotifications } from "./hooks/useNotifications";
import { useStartupNotification } from "./hooks/useStartupNotification";
import { useUpdateProgress } from "./hooks/useUpdateProgress";

// Shown by the update bar while the debug entry of the tools menu is on.
export const debugUpdateStatus: UpdateBarStatus = { step: "Downloading", progress: 0, autoClose: false };

const noRefresh = () => {};

// The page frame. The hooks are created in this order on purpose: their start
// work is issued in the same order (notifications, language, games, sign-in,
// update progress), then the start-up notice and the sign-in prompt choice.
export default function App() {
  const { notifications, pushNotification, closeNotification } = useNotifications();
  useLocalePreference();
  // useGames
  const refreshGames = noRefresh;
  // useLauncherAuth
  const { updateStatus, clearUpdateStatus } = useUpdateProgress(refreshGames);
  useStartupNotification(pushNotification);
  useLoginPromptPreference();

  const [showDebugGlobalProgress, setShowDebugGlobalProgress] = useState(false);
  const barStatus = updateStatus ?? (showDebugGlobalProgress ? debugUpdateStatus : null);
  const closeBar = () => {
    if (updateStatus) clearUpdateStatus();
    else setShowDebugGlobalProgress(false);
  };

  return (
    <div className="flex h-screen overflow-hidden bg-gray-900 text-white">
      {/* GameSidebar */}
      <main className="min-w-0 flex-1 overflow-y-auto">{/* GamePage */}</main>
      <UpdateProgressBar status={barStatus} onClose={closeBar} />
      <NotificationStack items={notifications} onClose={closeNotification} />
      {/* LoginPromptModal, ConfirmInstallDirModal, UnsupportedGameFileModal, SettingsModal */}
    </div>
  );
}
