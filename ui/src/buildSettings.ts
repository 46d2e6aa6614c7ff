// Settings fixed when the page is built: the build passes its CMake settings
// KV_COMMUNITY_INVITE_URL and KV_WEBSITE_ORIGIN as VITE_ variables. The
// defaults are the loopback stand-ins a development build talks to.
const env = import.meta.env;

export const communityInviteUrl: string = env.VITE_COMMUNITY_INVITE_URL || "http://127.0.0.1:47802/community";

const websiteOrigin: string = env.VITE_WEBSITE_ORIGIN || "http://127.0.0.1:47802";

// The website's host name as users know it, for "Sign in to …".
export const websiteDomain: string = (() => {
  try {
    return new URL(websiteOrigin).hostname;
  } catch {
    return websiteOrigin;
  }
})();
