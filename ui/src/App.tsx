import { useEffect, useState } from "react";
import { errorText, invoke, type AppNotification } from "./bridge";

type ServiceState = "checking" | "online" | "offline";

export default function App() {
  const [service, setService] = useState<ServiceState>("checking");
  const [notice, setNotice] = useState<AppNotification | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    invoke<boolean>("is_updater_service_available")
      .then((available) => setService(available ? "online" : "offline"))
      .catch((e) => setFailure(errorText(e)));
    invoke<AppNotification | null>("take_startup_notification")
      // The notice is handed out once; a repeated effect must not clear it.
      .then((n) => {
        if (n) setNotice(n);
      })
      .catch((e) => setFailure(errorText(e)));
  }, []);

  return (
    <main className="shell">
      <h1>Kelvara Launcher</h1>
      <p data-testid="service-state" data-state={service}>
        {service === "checking" ? "Checking the update service…" : null}
        {service === "online" ? "Update service available" : null}
        {service === "offline" ? "Offline mode" : null}
      </p>
      {notice ? (
        <p data-testid="startup-notice" className={`notice notice-${notice.level}`}>
          {notice.message}
        </p>
      ) : null}
      {failure ? (
        <p data-testid="failure" className="notice notice-error">
          {failure}
        </p>
      ) : null}
    </main>
  );
}
