// The backdrop shared by the game view's tab panels.
export const TAB_BACKGROUND = "min-h-full bg-gradient-to-br from-slate-950 via-slate-900 to-gray-900 p-4";
