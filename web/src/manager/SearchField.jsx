// The search field over a list: Escape empties it.
export function SearchField({ label, placeholder, value, onChange, inputRef }) {
  return (
    <input
      ref={inputRef}
      className="field search"
      type="search"
      placeholder={placeholder}
      aria-label={label}
      value={value}
      spellCheck="false"
      onChange={(e) => onChange(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.preventDefault();
          onChange("");
        }
      }}
    />
  );
}
