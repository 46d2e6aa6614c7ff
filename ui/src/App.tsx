// The page frame: the sidebar and the main area in one row, the overlays above.
export default function App() {
  return (
    <div className="flex h-screen overflow-hidden bg-gray-900 text-white">
      <aside data-slot="sidebar" className="shrink-0">
        {/* GameSidebar */}
      </aside>
      <main data-slot="main" className="min-w-0 flex-1 overflow-y-auto">
        {/* GamePage */}
      </main>
      <div data-slot="overlays">
        {/* UpdateProgressBar, NotificationStack, then the dialogs in their order */}
      </div>
    </div>
  );
}
