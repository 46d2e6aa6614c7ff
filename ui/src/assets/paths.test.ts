import { describe, expect, it } from "vitest";
import { GAME_IDS } from "../bridge";
import {
  focIconTypes,
  focModeIcon,
  gameImages,
  gameImagesFor,
  gh3SessionBanner,
  gh3SessionIcon,
  launcherLogo,
  nfscModeIcon,
  nfscRaceIconFiles,
  nfscSessionBanner,
  wfcIconTypes,
  wfcModeIcon,
} from "./paths";

// Every picture under public/, as a data URL, keyed by its address in the page's origin.
const files: Record<string, string> = Object.fromEntries(
  Object.entries(
    import.meta.glob<string>("/public/**/*.{png,jpg,svg}", {
      eager: true,
      query: "?inline",
      import: "default",
    }),
  ).map(([key, url]) => [key.replace(/^\/public/, ""), url]),
);

function bytesOf(path: string): Uint8Array {
  const url = files[path];
  const comma = url.indexOf(",");
  const body = url.slice(comma + 1);
  if (url.slice(0, comma).endsWith(";base64")) {
    return Uint8Array.from(atob(body), (c) => c.charCodeAt(0));
  }
  return new TextEncoder().encode(decodeURIComponent(body));
}

interface Raster {
  kind: "png" | "jpeg";
  width: number;
  height: number;
  channels?: "RGB" | "RGBA";
  baseline?: boolean;
}

function rasterOf(bytes: Uint8Array): Raster | undefined {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes[0] === 0x89 && bytes[1] === 0x50) {
    const colourType = bytes[25];
    return {
      kind: "png",
      width: view.getUint32(16),
      height: view.getUint32(20),
      channels: colourType === 6 ? "RGBA" : colourType === 2 ? "RGB" : undefined,
    };
  }
  if (bytes[0] === 0xff && bytes[1] === 0xd8) {
    // Walk the segments up to the first start-of-frame marker.
    let at = 2;
    while (at + 9 < bytes.length) {
      const marker = bytes[at + 1];
      if (marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker)) {
        return {
          kind: "jpeg",
          height: view.getUint16(at + 5),
          width: view.getUint16(at + 7),
          baseline: marker === 0xc0,
        };
      }
      at += 2 + view.getUint16(at + 2);
    }
  }
  return undefined;
}

const sessionIcons = [
  ...focIconTypes.map(focModeIcon),
  ...wfcIconTypes.map(wfcModeIcon),
  ...Object.keys(nfscRaceIconFiles).map(nfscModeIcon),
  nfscModeIcon(undefined),
  gh3SessionIcon,
];

const referenced = [
  ...Object.values(gameImages).flatMap((g) => [g.banner, g.icon]),
  launcherLogo,
  ...sessionIcons,
  nfscSessionBanner,
  gh3SessionBanner,
];

describe("picture addresses", () => {
  it.each(referenced)("%s exists", (path) => {
    expect(files[path], path).toBeDefined();
  });

  it("has a banner and an icon for each game", () => {
    expect(Object.keys(gameImages).sort()).toEqual([...GAME_IDS].sort());
    expect(gameImagesFor("grid")?.icon).toBe("/assets/grid-C6Lw-ZzL.png");
    expect(gameImagesFor("constructor")).toBeUndefined();
  });

  it.each([
    [focModeIcon(4), "/sessions/tfcfoc_pc/icons/4.svg"],
    [focModeIcon(3), "/sessions/tfcfoc_pc/icons/3.svg"],
    [wfcModeIcon(4), "/sessions/tfcwfc_pc/icons/HH.svg"],
    [wfcModeIcon(0), "/sessions/tfcwfc_pc/icons/5.svg"],
    [wfcModeIcon(7), "/sessions/tfcwfc_pc/icons/7.png"],
    [wfcModeIcon(8), "/sessions/tfcwfc_pc/icons/8.svg"],
    [wfcModeIcon(11), "/sessions/tfcwfc_pc/icons/11.svg"],
    [nfscModeIcon("sprint"), "/sessions/nfs_c/MODE_ICON_CHECKPOINT.png"],
    [nfscModeIcon("Circuit"), "/sessions/nfs_c/MODE_ICON_ALL.png"],
    [nfscModeIcon("toString"), "/sessions/nfs_c/MODE_ICON_ALL.png"],
  ])("session icon %s", (actual, expected) => {
    expect(actual).toBe(expected);
  });

  it("ships no picture for Fall of Cybertron types without a mode", () => {
    for (const type of [0, 3, 6, 9]) expect(files[focModeIcon(type)]).toBeUndefined();
  });
});

describe("picture formats", () => {
  const banner: Raster = { kind: "jpeg", width: 849, height: 274, baseline: true };
  const icon: Raster = { kind: "png", width: 256, height: 256, channels: "RGBA" };
  const cases: [string, Raster][] = [
    ["/assets/foc-EMUPK4Ds.jpg", banner],
    ["/assets/wfc-D0riwMc-.jpg", banner],
    ["/assets/rotf-E13AVqJm.jpg", banner],
    ["/assets/gh3-DqomK8i2.jpg", { ...banner, width: 850 }],
    ["/assets/grid-BvMSmHYT.jpg", banner],
    ["/assets/singularity-JIf21_R3.jpg", banner],
    ["/assets/tom_clancys_endwar-Cri7a5T5.jpg", banner],
    [
      "/assets/tom_clancys_ghost_recon_future_soldier-Um1FKbYI.png",
      { kind: "png", width: 1920, height: 620, channels: "RGB" },
    ],
    ["/assets/nfs_c_header-DFTHjzVg.png", { kind: "png", width: 1280, height: 720, channels: "RGBA" }],
    ["/assets/transformers_foc-wejvMMCx.png", icon],
    ["/assets/transformers_wfc-OkOH5Urm.png", icon],
    ["/assets/rotf-CUdDQq55.png", { ...icon, channels: "RGB" }],
    ["/assets/gh3-BTN8hDfA.png", { ...icon, width: 512, height: 512 }],
    ["/assets/grid-C6Lw-ZzL.png", icon],
    ["/assets/singularity-DEyKXuLG.png", icon],
    ["/assets/tom_clancys_endwar-DPh_dpn5.png", { ...icon, channels: "RGB" }],
    ["/assets/tom_clancys_ghost_recon_future_soldier-Bykbocy1.png", { ...icon, width: 512, height: 512 }],
    ["/assets/nfs_c-Bu56TjPR.png", icon],
    ["/assets/kelvara_logo-B1SoudZc.png", { ...icon, width: 1920, height: 1920 }],
    ["/sessions/tfcwfc_pc/icons/5.png", { ...icon, width: 150, height: 150 }],
    ["/sessions/tfcwfc_pc/icons/7.png", { ...icon, width: 150, height: 150 }],
    ...Object.values(nfscRaceIconFiles).map((f): [string, Raster] => [`/sessions/nfs_c/${f}`, icon]),
    ["/sessions/nfs_c/MODE_ICON_ALL.png", icon],
    ["/sessions/nfs_c/nfs_c_header.png", { kind: "png", width: 512, height: 288, channels: "RGBA" }],
  ];

  it.each(cases)("%s", (path, expected) => {
    expect(files[path], path).toBeDefined();
    expect(rasterOf(bytesOf(path))).toEqual(expected);
  });

  // The mode glyphs are sized in px with no view box, so the table's 2rem
  // square scales them by their own size.
  it.each([
    ["1", 58.75, 74.85],
    ["2", 66.05, 74.85],
    ["4", 59.2, 69.35],
    ["5", 63.25, 63.3],
    ["7", 58.95, 61.0],
    ["8", 73.9, 73.9],
    ["CCP", 73.15, 67.15],
    ["CP", 73.2, 73.25],
    ["HH", 74.6, 60.35],
    ["Matrix", 74.65, 68.35],
  ])("Cybertron glyph %s.svg is %f x %f px in both folders", (name, width, height) => {
    const foc = new TextDecoder().decode(bytesOf(`/sessions/tfcfoc_pc/icons/${name}.svg`));
    const wfc = new TextDecoder().decode(bytesOf(`/sessions/tfcwfc_pc/icons/${name}.svg`));
    expect(wfc).toBe(foc);
    const head = foc.slice(0, foc.indexOf(">"));
    const size = (attr: string) => Number(new RegExp(`\\s${attr}=["']([\\d.]+)px["']`).exec(head)?.[1]);
    expect([size("width"), size("height")]).toEqual([width, height]);
    expect(head).not.toMatch(/viewBox/);
  });
});
