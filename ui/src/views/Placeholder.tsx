// Stands in for a view whose own work comes later: it names the view and
// does nothing else.

export function Placeholder({ name, panel }: { name: string; panel: "popup" | "settings" }) {
  return (
    <div class={panel} data-view={name}>
      <h1 class="settings-label placeholder">{name}</h1>
    </div>
  );
}
