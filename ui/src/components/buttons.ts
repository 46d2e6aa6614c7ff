// The two button looks of the sign-in views. The component library draws the
// keyboard focus ring in the theme's text colour, dark on this dark page: the
// ring takes the page's accent instead.
const FOCUS_RING = "focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-cyan-300";
export const PRIMARY_BUTTON = `btn btn-sm border-0 bg-blue-600 text-white hover:bg-blue-500 disabled:bg-gray-700 disabled:text-gray-400 ${FOCUS_RING}`;
export const SECONDARY_BUTTON = `btn btn-sm border border-white/10 bg-white/5 text-gray-200 hover:bg-white/10 ${FOCUS_RING}`;
