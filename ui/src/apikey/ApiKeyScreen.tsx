// What the root shows while it has no API key. A key remembered from an earlier run is handed
// over at once, unchecked; a typed key is checked against the service, remembered in the
// desktop's secret store and handed over.

import { useEffect, useRef, useState, type FormEvent, type MouseEvent } from "react";
import { LoaderCircle, Lock } from "lucide-react";
import { openExternal } from "../bridge";
import { checkApiKey, EMPTY_KEY_MESSAGE, INVALID_KEY_MESSAGE } from "./keyCheck";
import { Logo } from "./Logo";
import { rememberedKey } from "./rememberedKey";
import { SERVICE_DOMAIN, SERVICE_SITE } from "./service";

export interface ApiKeyScreenProps {
  onReady: (apiKey: string) => void;
}

// How long the screen stays transparent while the remembered key is looked up: a returning user
// goes straight on without seeing it, and a slow secret store still shows it soon.
export const LOOKUP_GRACE_MS = 1000;

const backdrop = {
  backgroundImage: [
    "radial-gradient(circle at 20% 15%, #65cc5414, transparent 45%)",
    "radial-gradient(circle at 85% 90%, #65cc540f, transparent 40%)",
    "linear-gradient(#1a1a2833 1px, transparent 1px)",
    "linear-gradient(90deg, #1a1a2833 1px, transparent 1px)",
  ].join(", "),
  backgroundSize: "100% 100%, 100% 100%, 40px 40px, 40px 40px",
};

export function ApiKeyScreen({ onReady }: ApiKeyScreenProps) {
  const [text, setText] = useState("");
  const [error, setError] = useState("");
  const [verifying, setVerifying] = useState(false);
  const [lookingUp, setLookingUp] = useState(true);
  const field = useRef<HTMLInputElement>(null);
  const onReadyRef = useRef(onReady);
  onReadyRef.current = onReady;
  // The key goes to the root once; the screen is gone after that.
  const handedOver = useRef(false);
  const mounted = useRef(false);

  const handOver = (key: string) => {
    if (handedOver.current || !mounted.current) return;
    handedOver.current = true;
    onReadyRef.current(key);
  };

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    let live = true;
    const grace = setTimeout(() => setLookingUp(false), LOOKUP_GRACE_MS);
    rememberedKey
      .load()
      .then(
        (key) => {
          if (live && typeof key === "string" && key !== "") handOver(key);
        },
        () => {
          // No secret store (or it refused): the user types the key.
        },
      )
      .finally(() => {
        if (live) setLookingUp(false);
      });
    return () => {
      live = false;
      clearTimeout(grace);
    };
  }, []);

  useEffect(() => {
    if (!lookingUp) field.current?.focus();
  }, [lookingUp]);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (verifying) return;
    const key = text.trim();
    if (key === "") {
      setError(EMPTY_KEY_MESSAGE);
      return;
    }
    setVerifying(true);
    setError("");
    const outcome = await checkApiKey(key);
    if (!mounted.current) return;
    if (outcome === "refused") {
      setError(INVALID_KEY_MESSAGE);
      setVerifying(false);
      return;
    }
    // Not remembered without a secret store, but the key still opens this run.
    await rememberedKey.remember(key);
    if (!mounted.current) return;
    setVerifying(false);
    handOver(key);
  };

  const openSite = (e: MouseEvent<HTMLAnchorElement>) => {
    // The window opens no second window of its own: the site goes to the user's browser.
    e.preventDefault();
    openExternal(SERVICE_SITE).catch(() => {});
  };

  return (
    <div className="flex h-full items-center justify-center bg-surface px-6 text-text" style={backdrop}>
      <div
        key={lookingUp ? "hidden" : "shown"}
        className={`w-full max-w-[448px] ${lookingUp ? "opacity-0" : "animate-fade-in"}`}
        data-testid="api-key-screen"
      >
        <div className="mb-3 flex items-center gap-3">
          <Logo size={40} />
          <h1 className="text-2xl font-semibold tracking-tight">Harlox Browser</h1>
        </div>
        <p className="mb-8 text-sm text-text-secondary">
          The unblocked scraping browser. Connect to remote browsers in the cloud.
        </p>

        <form onSubmit={(e) => void submit(e)} noValidate>
          <label htmlFor="api-key" className="settings-label">
            Harlox API Key
          </label>
          <input
            id="api-key"
            ref={field}
            type="password"
            className="input-field py-2.5 font-mono"
            placeholder="hx_live_..."
            autoComplete="off"
            spellCheck={false}
            value={text}
            onChange={(e) => setText(e.target.value)}
          />
          {error !== "" && (
            <p role="alert" className="mt-2 text-xs text-danger">
              {error}
            </p>
          )}
          <button
            type="submit"
            disabled={verifying}
            className="mt-4 flex w-full items-center justify-center gap-2 rounded-md bg-accent px-4 py-2.5 text-sm font-semibold text-black hover:bg-accent-hover disabled:cursor-not-allowed disabled:opacity-60"
          >
            {verifying ? (
              <>
                <LoaderCircle size={16} className="animate-spin" aria-hidden="true" />
                Verifying...
              </>
            ) : (
              "Connect"
            )}
          </button>
        </form>

        <p className="mt-6 flex items-center justify-center gap-1.5 text-xs text-text-dim">
          <Lock size={12} aria-hidden="true" />
          Secure connection to {SERVICE_DOMAIN}
        </p>
        <p className="mt-2 text-center text-xs text-text-dim">
          Get your API key at{" "}
          <a
            href={SERVICE_SITE}
            target="_blank"
            rel="noopener noreferrer"
            onClick={openSite}
            className="text-accent hover:text-accent-hover"
          >
            {SERVICE_DOMAIN}
          </a>
        </p>
      </div>
    </div>
  );
}
