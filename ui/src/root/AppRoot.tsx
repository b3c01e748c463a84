// The top of the interface. Without an API key it shows the key screen; with one, the main
// layout: the notification stack, the MCP setup dialog, the collections sidebar and the main
// column (toolbar with the settings popover and the actions panel, pane tabs, error strip, the
// panes or the API mode panel, footer, extraction panel). It owns what those parts share and
// carries out their commands on the active pane; the parts themselves live in their own folders.
//
// The root never follows the panes frame by frame: it samples the active pane every 200 ms
// (usePolledPane) and draws again only when a sampled value changed or a pane published a new
// handle (its status, URL or error changed).

import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { ActionsPanel } from "../actions";
import { ApiKeyScreen, Logo, rememberedKey, useCreditBalance } from "../apikey";
import { ApiModePanel } from "../apimode";
import {
  CollectionsSidebar,
  SaveControl,
  contentOfItem,
  exportCollection,
  saveApiResult,
  savePageToCollection,
  useCollectionsStore,
} from "../collections";
import { ExtractionPanel, resultReadyText } from "../extraction";
import { McpSetupDialog } from "../mcpsetup";
import { notify, Toaster } from "../notifications";
import { readSettings, SessionSettings, writeBrowser, writeCountry, writeMode, writeStealth } from "../settings";
import {
  PopoverBox,
  type AppMode,
  type Collection,
  type CollectionItem,
  type DialogName,
  type ExtractedContent,
  type NetworkEvent,
  type PopupName,
} from "../shared";
import { Toolbar } from "../toolbar";
import { ErrorStrip } from "./ErrorStrip";
import { Footer } from "./Footer";
import { extractFromPane, launchPane, screenshotOfPane } from "./operations";
import { PaneArea } from "./PaneArea";
import { PaneTabs } from "./PaneTabs";
import { countRootRender } from "./renderCount";
import { useEscapeStops } from "./useEscapeStops";
import { usePanes } from "./usePanes";
import { usePolledPane } from "./usePolledPane";

const NO_CONTENT: ExtractedContent = { text: "", html: "", links: [] };
const NO_EVENTS: readonly NetworkEvent[] = [];

// The sidebar is drawn again only when its own properties change (the root redraws up to five
// times a second while a pane streams).
const Sidebar = memo(CollectionsSidebar);
const sidebarLogo = <Logo size={20} />;

export function AppRoot() {
  useEffect(countRootRender);

  const [apiKey, setApiKey] = useState<string | null>(null);
  const [initial] = useState(readSettings);
  const [mode, setMode] = useState<AppMode>(initial.mode);
  const [browser, setBrowser] = useState(initial.browser);
  const [stealth, setStealth] = useState(initial.stealth);
  const [country, setCountry] = useState(initial.country);

  const panes = usePanes();
  const polled = usePolledPane(panes.handlesRef, panes.activeId);
  // The latest sample, for operations that finish after an await.
  const polledRef = useRef(polled);
  polledRef.current = polled;

  const [extraction, setExtraction] = useState<ExtractedContent>(NO_CONTENT);
  const [extractionVisible, setExtractionVisible] = useState(false);
  const [extracting, setExtracting] = useState(false);
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);

  // What is open over the page: at most one popover under the toolbar (opening one closes the
  // other; its toggle closes it again) and at most one dialog. The extraction panel is docked
  // and stays open beside them.
  const [openPopup, setOpenPopup] = useState<PopupName | null>(null);
  const [openDialog, setOpenDialog] = useState<DialogName | null>(null);
  const togglePopup = useCallback((name: PopupName) => setOpenPopup((open) => (open === name ? null : name)), []);
  const closePopup = useCallback((name: PopupName) => setOpenPopup((open) => (open === name ? null : open)), []);

  const collections = useCollectionsStore();
  const { store } = collections;
  const balance = useCreditBalance(apiKey);

  const { activeHandle, handlesRef } = panes;
  useEscapeStops(apiKey !== null && mode === "browser" && openDialog === null, () => {
    if (polledRef.current.status === "connected") activeHandle()?.stop();
  });

  // The request log of the active pane, read again when the pane or its frame count changes.
  const networkEvents = useMemo(
    () => handlesRef.current.get(panes.activeId)?.networkEvents ?? NO_EVENTS,
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the pane's log changes in place; a new frame count is the signal to read it again
    [handlesRef, panes.activeId, polled.frameCount],
  );

  const showResult = useCallback((content: ExtractedContent) => {
    setExtraction({ text: content.text, html: content.html, links: [...content.links] });
    setExtractionVisible(true);
  }, []);

  // ---- the collections sidebar ----------------------------------------------------------------

  const onSelectItem = useCallback(
    (item: CollectionItem) => {
      showResult(contentOfItem(item));
      if (polledRef.current.status === "connected") void activeHandle()?.navigate(item.url);
    },
    [activeHandle, showResult],
  );
  // The export reports its own outcome.
  const onExportCollection = useCallback((collection: Collection) => void exportCollection(collection), []);
  const onMcpSetup = useCallback(() => setOpenDialog("mcpSetup"), []);

  const onModeChange = useCallback(
    (next: AppMode) => {
      setMode(next);
      writeMode(next);
      if (next !== "api") return;
      // The panes leave the page; their remote sessions end with them.
      for (const handle of handlesRef.current.values()) if (handle.status !== "idle") void handle.disconnect();
    },
    [handlesRef],
  );

  const onLogout = useCallback(() => {
    for (const handle of handlesRef.current.values()) void handle.disconnect();
    // The key screen looks for a remembered key only after this removal.
    void rememberedKey.forget().then(() => setApiKey(null));
  }, [handlesRef]);

  // ---- saving -----------------------------------------------------------------------------------

  const savePage = useCallback(
    async (collectionId?: string, newCollection = false) => {
      if (savingRef.current) return;
      savingRef.current = true;
      setSaving(true);
      try {
        await savePageToCollection({
          store,
          handle: activeHandle() ?? null,
          url: polledRef.current.currentUrl,
          collectionId,
          newCollection,
        });
      } finally {
        savingRef.current = false;
        setSaving(false);
      }
    },
    [store, activeHandle],
  );

  const onApiSave = useCallback(
    (url: string, title: string, content: ExtractedContent) => {
      saveApiResult({ store, url, title, content });
    },
    [store],
  );

  const onResultReady = useCallback(
    (content: ExtractedContent) => {
      showResult(content);
      closePopup("actions");
      notify(resultReadyText(content));
    },
    [showResult, closePopup],
  );

  if (!apiKey) return <ApiKeyScreen onReady={setApiKey} />;

  // ---- the toolbar's commands on the active pane --------------------------------------------

  const onConnect = (url: string) => {
    const handle = activeHandle();
    if (!handle) return;
    void launchPane(handle, apiKey, { browser, stealth, country }, url);
  };

  const onExtract = async () => {
    setExtracting(true);
    try {
      const content = await extractFromPane(activeHandle());
      if (content) showResult(content);
    } finally {
      setExtracting(false);
    }
  };

  const browserMode = mode === "browser";
  const activeError = panes.handles.get(panes.activeId)?.error ?? "";

  return (
    <div className="flex h-full bg-surface text-text">
      <Toaster />
      <McpSetupDialog visible={openDialog === "mcpSetup"} onClose={() => setOpenDialog(null)} apiKey={apiKey} />
      <Sidebar
        collections={collections.collections}
        activeCollectionId={collections.activeCollectionId}
        onSelectCollection={collections.setActiveCollectionId}
        onCreateCollection={collections.createCollection}
        onRenameCollection={collections.renameCollection}
        onDeleteCollection={collections.deleteCollection}
        onRemoveItem={collections.removeItem}
        onSelectItem={onSelectItem}
        onExportCollection={onExportCollection}
        onLogout={onLogout}
        onMcpSetup={onMcpSetup}
        onModeChange={onModeChange}
        creditBalance={balance.dollars}
        mode={mode}
        logo={sidebarLogo}
      />
      <div className="flex min-w-0 flex-1 flex-col">
        <div className="relative z-30 shrink-0">
          <Toolbar
            mode={mode}
            status={polled.status}
            currentUrl={polled.currentUrl}
            extracting={extracting}
            onNavigate={(url) => void activeHandle()?.navigate(url)}
            onConnect={onConnect}
            onDisconnect={() => void activeHandle()?.disconnect()}
            onExtract={() => void onExtract()}
            onScreenshot={() => void screenshotOfPane(activeHandle())}
            onGoBack={() => activeHandle()?.goBack()}
            onGoForward={() => activeHandle()?.goForward()}
            onReload={() => activeHandle()?.reload()}
            onSettingsClick={() => togglePopup("settings")}
            onActionsClick={() => togglePopup("actions")}
            settingsOpen={openPopup === "settings"}
            actionsOpen={openPopup === "actions"}
          />
          <PopoverBox name="settings" open={openPopup} onDismiss={closePopup}>
            <SessionSettings
              visible={openPopup === "settings"}
              onClose={() => closePopup("settings")}
              browser={browser}
              onBrowserChange={(value) => {
                setBrowser(value);
                writeBrowser(value);
              }}
              stealth={stealth}
              onStealthChange={(value) => {
                setStealth(value);
                writeStealth(value);
              }}
              country={country}
              onCountryChange={(value) => {
                setCountry(value);
                writeCountry(value);
              }}
            />
          </PopoverBox>
          <PopoverBox name="actions" open={openPopup} onDismiss={closePopup}>
            <ActionsPanel
              visible={openPopup === "actions"}
              onClose={() => closePopup("actions")}
              apiKey={apiKey}
              currentUrl={polled.currentUrl}
              onResultReady={onResultReady}
            />
          </PopoverBox>
        </div>

        {browserMode && (panes.panes.length > 1 || panes.anyInUse) && (
          <PaneTabs
            panes={panes.panes}
            activeId={panes.activeId}
            handles={panes.handles}
            anyInUse={panes.anyInUse}
            onSelect={panes.focus}
            onMove={panes.move}
            onAdd={panes.add}
          />
        )}
        {browserMode && polled.status === "error" && <ErrorStrip error={activeError} />}

        {browserMode ? (
          <>
            <PaneArea
              panes={panes.panes}
              activeId={panes.activeId}
              welcome={panes.panes.length === 1 && !panes.anyInUse}
              onFocusPane={panes.focus}
              onClosePane={panes.close}
              onHandle={panes.register}
            />
            <Footer
              sample={polled}
              saveControl={
                <SaveControl
                  collections={collections.collections}
                  activeCollectionId={collections.activeCollectionId}
                  saving={saving}
                  onSave={(collectionId) => void savePage(collectionId)}
                  onSaveToNewCollection={() => void savePage(undefined, true)}
                />
              }
            />
          </>
        ) : (
          <ApiModePanel apiKey={apiKey} onResultReady={onResultReady} onSave={onApiSave} />
        )}

        <ExtractionPanel
          extractedText={extraction.text}
          extractedHtml={extraction.html}
          extractedLinks={extraction.links}
          networkEvents={networkEvents}
          visible={extractionVisible}
          onClose={() => setExtractionVisible(false)}
        />
      </div>
    </div>
  );
}
