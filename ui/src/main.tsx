import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { watchInputLag } from "./panes";
import { AppRoot } from "./root";
import { keepPulsesInStep, markCompositing } from "./shared";
import "./index.css";

const root = document.getElementById("root");
if (!root) throw new Error("the page frame has no #root element");

markCompositing(document.documentElement, window.__HARLOX_CONFIG__);
keepPulsesInStep(document);
watchInputLag(document);

createRoot(root).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
