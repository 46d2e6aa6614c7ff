import { describe, expect, it } from "vitest";
import { highlightFaqAnswer } from "../features/content";

type Bundle = Record<string, unknown>;

const modules = import.meta.glob<Bundle>("./locales/*.json", {
  eager: true,
  import: "default",
});

const bundles: Record<string, Bundle> = Object.fromEntries(
  Object.entries(modules).map(([path, bundle]) => [path.replace(/^.*\/(\w+)\.json$/, "$1"), bundle]),
);

const CODES = ["en", "de", "es", "fr", "it", "ru"] as const;
const OTHERS = CODES.filter((code) => code !== "en");
const ENGLISH_ONLY = "game.find_disabled_updater_offline";
// Texts that single views show in English whatever the language.
const FIXED_ENGLISH = [
  "faq.support_center",
  "faq.common_issues",
  "faq.footer_prompt",
  "faq.footer_link",
  "toast.signed_in_as",
  "toast.continue_login",
  "toast.logged_out",
  "toast.login_failed",
];

const keysOf = (bundle: Bundle) => Object.keys(bundle).filter((k) => k !== "_version");
const placeholders = (text: string) => [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();
const en = bundles.en;

describe("translation bundles", () => {
  it("has exactly the six locales", () => {
    expect(Object.keys(bundles).sort()).toEqual([...CODES].sort());
  });

  it.each(CODES)("%s starts with _version 1 and holds only non-empty texts", (code) => {
    const bundle = bundles[code];
    expect(Object.keys(bundle)[0]).toBe("_version");
    expect(bundle._version).toBe(1);
    for (const key of keysOf(bundle)) {
      expect(typeof bundle[key], key).toBe("string");
      expect((bundle[key] as string).trim(), key).not.toBe("");
    }
  });

  it("English has 135 keys in the agreed families, plus the fixed English texts of single views", () => {
    const family = (key: string) => (key.startsWith("verify_foc_") ? "verify_foc_" : key.split(".")[0] + ".");
    const counts: Record<string, number> = {};
    for (const key of keysOf(en)) counts[family(key)] = (counts[family(key)] ?? 0) + 1;
    expect(counts).toEqual({
      "common.": 9,
      "drawer.": 2,
      "game.": 22,
      "tabs.": 4,
      "sessions.": 29,
      "news.": 7,
      "faq.": 26 + 4,
      "help.": 4,
      "modal.": 7,
      "settings.": 5,
      "notification.": 3,
      "error.": 2,
      "a11y.": 3,
      "update.": 8,
      verify_foc_: 4,
      "toast.": 4,
    });
    expect(keysOf(en)).toHaveLength(135 + FIXED_ENGLISH.length);
  });

  it.each(OTHERS)("%s has every English key but the updater hint, in the same order", (code) => {
    expect(keysOf(bundles[code])).toEqual(keysOf(en).filter((k) => k !== ENGLISH_ONLY));
  });

  it.each(OTHERS)("%s keeps the placeholders of every English text", (code) => {
    const bundle = bundles[code];
    for (const key of keysOf(bundle)) {
      expect(placeholders(bundle[key] as string), key).toEqual(placeholders(en[key] as string));
    }
  });

  it.each([
    ["game.debug_progress_bar", "DEBUG: {{action}} progress bar"],
    ["sessions.mode_number", "Mode {{number}}"],
    ["modal.found_possible_install_dir", "I found a possible installation directory for {{gameName}}."],
    ["notification.install_saved", "Installation directory saved for {{gameName}}."],
    [
      "modal.unsupported_game_binary_body",
      'Game "{{exeName}}" file is not supported. This might cause issues with the game. Proceed with the install anyway?',
    ],
    ["game.find_disabled_updater_offline", "no connection to updater service"],
    ["notification.offline_mode", "No connection to updater services. Installed games can still be launched."],
    ["verify_foc_success", "All transgame files verified successfully"],
    ["verify_foc_warning_maps", "Some multiplayer maps are missing"],
    ["verify_foc_failed", "File verification failed"],
    ["faq.twfc.physx_answer", "Install  PhysX"],
    ["sessions.difficulty", "Difficulty"],
    ["sessions.difficulty.easy", "Easy"],
  ])("English %s reads %j", (key, text) => {
    expect(en[key]).toBe(text);
  });

  it.each([
    "tabs.faq",
    "faq.title",
    "modal.unsupported_game_binary_title",
    "modal.unsupported_game_binary_body",
    "sessions.game_type.deathmatch",
    "sessions.game_type.code_of_power",
    "sessions.game_type.power_struggle",
    "sessions.game_type.countdown_to_extinction",
    "sessions.game_type.party",
    "sessions.game_type.capture_the_flag",
    ...FIXED_ENGLISH,
  ])("%s stays English in every bundle", (key) => {
    for (const code of OTHERS) expect(bundles[code][key], code).toBe(en[key]);
  });

  // de, es, fr, it, ru
  it.each([
    ["game.find", ["Suchen", "Buscar", "Rechercher", "Trova", "Найти"]],
    [
      "game.update_client_files",
      [
        "Client-Dateien aktualisieren",
        "Actualizar archivos del cliente",
        "Mettre à jour les fichiers du client",
        "Aggiorna i file del client",
        "Обновить файлы клиента",
      ],
    ],
    ["game.start", ["Starten", "Iniciar", "Lancer", "Avvia", "Запустить"]],
    [
      "update.step.Downloading",
      [
        "Update wird heruntergeladen",
        "Descargando actualización",
        "Téléchargement de la mise à jour",
        "Download dell'aggiornamento",
        "Загрузка обновления",
      ],
    ],
    [
      "sessions.mode_number",
      ["Modus {{number}}", "Modo {{number}}", "Mode {{number}}", "Modalità {{number}}", "Режим {{number}}"],
    ],
    [
      "notification.offline_mode",
      [
        "Die Updates-API konnte nicht erreicht werden. Start im Offline-Modus.",
        "No se pudo conectar con la API de actualizaciones. Inicio en modo sin conexión.",
        "Impossible de joindre l'API des mises à jour. Démarrage en mode hors ligne.",
        "Impossibile raggiungere l'API degli aggiornamenti. Avvio in modalità offline.",
        "Не удалось подключиться к API обновлений. Запуск в автономном режиме.",
      ],
    ],
  ] as const)("%s has its fixed translations", (key, texts) => {
    expect(OTHERS.map((code) => bundles[code][key])).toEqual(texts);
  });

  // A quoted term is marked as code in the FAQ's answers; an apostrophe written
  // as a straight quote would open such a term and run on to the next one.
  it.each(CODES)("%s marks only short quoted terms in the FAQ's answers", (code) => {
    const bundle = bundles[code];
    for (const key of keysOf(bundle).filter((k) => k.startsWith("faq.") && k.endsWith("_answer"))) {
      const quoted = highlightFaqAnswer(bundle[key] as string).filter((p) => p.code && p.text.startsWith("'"));
      for (const piece of quoted) expect(piece.text.split(" ").length, `${key}: ${piece.text}`).toBeLessThanOrEqual(3);
    }
  });

  it.each(["fr", "it"])("%s writes its FAQ's apostrophes as \u2019", (code) => {
    const faq = keysOf(bundles[code]).filter((k) => k.startsWith("faq.") && !FIXED_ENGLISH.includes(k));
    for (const key of faq) expect(bundles[code][key], key).not.toContain("'");
  });

  // Labels get their colon from the bundle: French sets a no-break space before it.
  it.each([
    ["en", "Installed:"],
    ["de", "Installiert:"],
    ["es", "Instalado:"],
    ["fr", "Installé\u00a0:"],
    ["it", "Installato:"],
    ["ru", "Установлено:"],
  ])("%s writes a label with its colon as %j", (code, text) => {
    const bundle = bundles[code];
    expect((bundle["common.label"] as string).replace("{{label}}", bundle["game.installed"] as string)).toBe(text);
  });

  it('Spanish calls the install folder "carpeta" throughout', () => {
    for (const key of keysOf(bundles.es)) expect(bundles.es[key], key).not.toMatch(/directorio/i);
  });

  it("German names the newest version, not the installed one", () => {
    expect(bundles.de["game.latest"]).toBe("Neueste");
  });
});
