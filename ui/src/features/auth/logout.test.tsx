import { act, renderHook } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { initI18nLibrary } from "../../i18n/setup";
import { mockBridge, type MockAnswer } from "../../test-utils";
import { useAccountActions } from "./useAccountActions";
import { useLauncherAuth } from "./useLauncherAuth";

const SIGNED_IN = { logged_in: true, user: { id: "u1", email: null, username: "neo" }, expires_at: null };
const SIGNED_OUT = { logged_in: false, user: null, expires_at: null };

function setup(answers: Record<string, MockAnswer>) {
  const bridge = mockBridge({ launcher_auth_state: SIGNED_IN, launcher_auth_logout: SIGNED_OUT, ...answers });
  const push = vi.fn();
  const promptSeen: boolean[] = [];
  const hook = renderHook(() => {
    const auth = useLauncherAuth({ onCompleted: () => {}, onFailed: () => {} });
    const [loginPromptDismissed, setLoginPromptDismissed] = useState(false);
    const account = useAccountActions(
      auth,
      { loginPromptDismissed, setLoginPromptDismissed, loginPromptLoaded: true },
      push,
    );
    promptSeen.push(account.showLoginPrompt);
    return account;
  });
  return { bridge, push, promptSeen, hook };
}

describe("sign-out from the settings", () => {
  beforeAll(() => initI18nLibrary());
  afterEach(() => vi.restoreAllMocks());

  it("signs out, saves the dismissal and says so, without opening the prompt", async () => {
    const { bridge, push, promptSeen, hook } = setup({ set_launcher_login_prompt_dismissed: null });
    await act(async () => {});
    await act(async () => hook.result.current.logoutFromPage());
    expect(bridge.callsOf("set_launcher_login_prompt_dismissed")).toEqual([{ dismissed: true }]);
    expect(push.mock.calls).toEqual([["success", "Logged out"]]);
    expect(promptSeen.every((shown) => !shown)).toBe(true);
  });

  it.each([
    ["the sign-out", { launcher_auth_logout: () => Promise.reject("Website unavailable") }, "Website unavailable"],
    ["the save after it", { set_launcher_login_prompt_dismissed: () => Promise.reject("disk full") }, "disk full"],
  ])("shows a failure of %s as an error toast and no Logged out", async (_, answers, text) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { push, hook } = setup(answers);
    await act(async () => {});
    await act(async () => hook.result.current.logoutFromPage());
    expect(push.mock.calls).toEqual([["error", text]]);
    expect(console.error).toHaveBeenCalledWith("launcher_auth_logout failed", text);
  });
});
