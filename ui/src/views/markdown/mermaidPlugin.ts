// Diagrams for the Markdown view; the diagram library is fetched only when a diagram appears.
type MermaidConfig = Record<string, unknown>;
type Renderer = { initialize(config: MermaidConfig): void; render(id: string, source: string): Promise<{ svg: string }> };

let renderer: Promise<Renderer> | undefined;

function loadRenderer(): Promise<Renderer> {
  renderer ??= import("@streamdown/mermaid").then(({ createMermaidPlugin }) =>
    createMermaidPlugin({ config: { theme: "dark" } }).getMermaid(),
  );
  return renderer;
}

export const lazyMermaid = {
  name: "mermaid" as const,
  type: "diagram" as const,
  language: "mermaid",
  getMermaid(config?: MermaidConfig) {
    return {
      initialize(next: MermaidConfig) {
        void loadRenderer().then((instance) => instance.initialize(next));
      },
      async render(id: string, source: string) {
        const instance = await loadRenderer();
        if (config) instance.initialize(config);
        return instance.render(id, source);
      },
    };
  },
};
