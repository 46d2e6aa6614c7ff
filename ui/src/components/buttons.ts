// The two button looks of the sign-in views.
export const PRIMARY_BUTTON =
  "btn btn-sm border-0 bg-blue-600 text-white hover:bg-blue-500 disabled:bg-gray-700 disabled:text-gray-400";
export const SECONDARY_BUTTON = "btn btn-sm border border-white/10 bg-white/5 text-gray-200 hover:bg-white/10";
