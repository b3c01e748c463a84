// A row of tabs underlined by the accent colour when chosen. Each tab may have an icon before its
// label and a badge after it; the panels differ in the bar's own classes and the tabs' padding.

import type { ReactNode } from "react";

export interface TabSpec<Key extends string> {
  key: Key;
  label: string;
  icon?: ReactNode;
  badge?: ReactNode;
}

export interface TabBarProps<Key extends string> {
  tabs: readonly TabSpec<Key>[];
  selected: Key;
  onSelect: (key: Key) => void;
  // The bar's classes, and the tabs' padding (whole class names, so that the style sheet's scan
  // of the sources finds them).
  className: string;
  tabPadding: string;
}

export function TabBar<Key extends string>({ tabs, selected, onSelect, className, tabPadding }: TabBarProps<Key>) {
  return (
    <div className={className} role="tablist">
      {tabs.map((tab) => (
        <button
          key={tab.key}
          type="button"
          role="tab"
          aria-selected={selected === tab.key}
          onClick={() => onSelect(tab.key)}
          className={`${tab.icon === undefined ? "" : "flex items-center gap-1.5 "}border-b-2 ${tabPadding} text-xs font-medium ${
            selected === tab.key ? "border-accent text-text" : "border-transparent text-text-dim hover:text-text-secondary"
          }`}
        >
          {tab.icon}
          {tab.label}
          {tab.badge}
        </button>
      ))}
    </div>
  );
}
