// The interface root. For now it only names the product on the window's surface colour; the
// panes, toolbar and dialogs mount here.
export default function AppRoot() {
  return (
    <main className="flex h-full flex-col items-center justify-center gap-2 bg-surface text-text">
      <h1 className="text-2xl font-semibold tracking-tight">Harlox Browser</h1>
    </main>
  );
}
