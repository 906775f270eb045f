export function BootScreen() {
  return (
    <div className="boot" role="status">
      <div className="spinner" />
      <div>正在打开工作区…</div>
    </div>
  );
}

export function Root() {
  return <BootScreen />;
}
