// The backdrop shared by the game view's tab panels. A tab's column grows to
// the full height of the tab panel (a flex column), so its background reaches
// the bottom however short the content is.
export const TAB_BACKGROUND = "grow bg-gradient-to-br from-slate-950 via-slate-900 to-gray-900 p-4";
