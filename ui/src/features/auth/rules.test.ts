import { describe, expect, it } from "vitest";
import { accountDisplayName, looksLikeEmail, maskEmail } from "./account";
import { nextShowLoginPrompt } from "./promptRule";

describe("account name", () => {
  it.each([
    [{ id: "u1", email: "a@b.co", username: "neo" }, "neo"],
    [{ id: "u1", email: "a@b.co", username: null }, "a@b.co"],
    [{ id: "u1", email: null, username: null }, "u1"],
    [{ id: "u1", email: "a@b.co", username: "" }, ""],
  ])("of %j is %j", (user, name) => {
    expect(accountDisplayName(user)).toBe(name);
  });

  it.each([
    ["player@example.com", true, "******@***********"],
    ["first.last@mail.example.org", true, "**********@****************"],
    ["a@b.c", true, "*@***"],
    ["neo", false, ""],
    ["a@b", false, ""],
    ["a b@c.d", false, ""],
    ["a@@b.c", false, ""],
    ["@b.c", false, ""],
    ["a@b.", false, ""],
  ])("%j looks like an address: %s", (text, isEmail, masked) => {
    expect(looksLikeEmail(text)).toBe(isEmail);
    if (isEmail) expect(maskEmail(text)).toBe(masked);
  });

  it("keeps every at sign in place and counts characters, not code units", () => {
    expect(maskEmail("x@y@z")).toBe("*@*@*");
    expect(maskEmail("ü😀@b.c")).toBe("**@***");
  });
});

describe("prompt rule", () => {
  const base = { loggedIn: false, loading: false, loaded: true, dismissed: false };
  it.each([
    ["opens once both reads have ended", false, base, true],
    ["stays closed while the state is read", false, { ...base, loading: true }, false],
    ["stays closed until the choice is read", false, { ...base, loaded: false }, false],
    ["stays closed once dismissed", false, { ...base, dismissed: true }, false],
    ["keeps an open prompt open while busy", true, { ...base, loading: true }, true],
    [
      "keeps an open prompt open after a dismissal until closed by the action",
      true,
      { ...base, dismissed: true },
      true,
    ],
    ["closes when signed in", true, { ...base, loggedIn: true }, false],
  ])("%s", (_, current, inputs, expected) => {
    expect(nextShowLoginPrompt(current, inputs)).toBe(expected);
  });
});
