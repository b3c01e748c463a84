// A one-line text (or number) field with its label above it, as the forms of the panels show
// them; `optional` adds a dim "(optional)" to the label, and `children` go under the field.

import type { InputHTMLAttributes, ReactNode } from "react";

export interface LabelledInputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "id" | "children"> {
  id: string;
  label: string;
  optional?: boolean;
  children?: ReactNode;
}

export function LabelledInput({ id, label, optional = false, type, className, children, ...field }: LabelledInputProps) {
  return (
    <div>
      <label className="settings-label" htmlFor={id}>
        {optional ? (
          <>
            {`${label} `}
            <span className="text-text-dim">(optional)</span>
          </>
        ) : (
          label
        )}
      </label>
      <input id={id} type={type} className={className === undefined ? "input-field" : `input-field ${className}`} {...field} />
      {children}
    </div>
  );
}
