import type { LauncherAuthState, LauncherUser } from "../../bridge";

export const loggedOutAuthState: LauncherAuthState = { logged_in: false, user: null, expires_at: null };

// An empty text is still a name: only a missing value gives way to the next.
export function accountDisplayName(user: LauncherUser): string {
  return user.username ?? user.email ?? user.id;
}

export function looksLikeEmail(text: string): boolean {
  return /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(text);
}

// Hides an address on screen while keeping its shape: each at sign stays.
export function maskEmail(text: string): string {
  return Array.from(text, (ch) => (ch === "@" ? "@" : "*")).join("");
}
