import { act, fireEvent, render, screen } from "@testing-library/react";
import { MotionGlobalConfig } from "motion/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { OnboardingScreen } from "../../../src/onboarding/OnboardingScreen";
import { FakeInvoke } from "../host/fakeInvoke";

const settle = () => act(async () => {});
const tick = () => act(async () => vi.advanceTimersByTime(500));
const button = (name: string | RegExp) => screen.getByRole("button", { name });

// happy-dom's animations reject when cancelled at unmount; the screens' logic is what is tested.
MotionGlobalConfig.skipAnimations = true;

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("OnboardingScreen", () => {
  it.each([
    ["intro", "Before you dive in"],
    ["permissions", "Let's get Idrevan Plenx set up"],
    ["", "Let's get Idrevan Plenx set up"],
  ])("stage %j shows %s", (stage, heading) => {
    render(<OnboardingScreen stage={stage} onComplete={() => {}} invoke={new FakeInvoke().invoke} />);
    expect(screen.getByRole("heading").textContent).toBe(heading);
  });
});

describe("the introduction", () => {
  it("finishes onboarding, then completes; a failure keeps the screen", async () => {
    let fail = true;
    const fake = new FakeInvoke().on("finish_onboarding", () => {
      if (fail) throw "db lock poisoned: x";
      return null;
    });
    const onComplete = vi.fn();
    render(<OnboardingScreen stage="intro" onComplete={onComplete} invoke={fake.invoke} />);
    expect(screen.getByText(/Press Ctrl twice from any app/)).toBeTruthy();

    fireEvent.click(button("Get Started"));
    await settle();
    expect(onComplete).not.toHaveBeenCalled();
    fail = false;
    fireEvent.click(button("Get Started"));
    fireEvent.click(button("Get Started"));
    await settle();
    expect(fake.named("finish_onboarding")).toHaveLength(3);
    expect(onComplete).toHaveBeenCalledTimes(2);
  });
});

describe("the permissions screen", () => {
  const show = (fake: FakeInvoke) =>
    render(<OnboardingScreen stage="permissions" onComplete={() => {}} invoke={fake.invoke} />);

  it("starts granted when the first check says so", async () => {
    show(new FakeInvoke().on("check_accessibility_permission", () => true));
    await settle();
    expect(screen.getByText("Granted")).toBeTruthy();
    expect(button("Open Screen Recording Settings")).toBeTruthy();
  });

  it("keeps waiting with Checking... when the settings cannot be opened", async () => {
    const fake = new FakeInvoke()
      .on("check_accessibility_permission", () => false)
      .on("open_accessibility_settings", () => {
        throw "Accessibility settings are only supported on macOS";
      });
    show(fake);
    await settle();
    fireEvent.click(button("Grant Accessibility Access"));
    await settle();
    await tick();
    await tick();
    expect((button(/Checking\.\.\./) as HTMLButtonElement).disabled).toBe(true);
    expect(fake.named("check_accessibility_permission")).toHaveLength(1);
  });

  it("polls every 500 ms, never two checks at once, through to the restart", async () => {
    let granted = false;
    const fake = new FakeInvoke()
      .on("check_accessibility_permission", () => granted)
      .on("check_screen_recording_tcc_granted", () => true);
    show(fake);
    await settle();
    fireEvent.click(button("Grant Accessibility Access"));
    await settle();

    fake.hold("check_accessibility_permission");
    await tick();
    await tick();
    expect(fake.named("check_accessibility_permission")).toHaveLength(2); // the first, then one tick
    granted = true;
    fake.release("check_accessibility_permission");
    await settle();
    expect(screen.getByText("Granted")).toBeTruthy();
    await tick();
    expect(fake.named("check_accessibility_permission")).toHaveLength(2);

    fireEvent.click(button("Open Screen Recording Settings"));
    await settle();
    expect(fake.calls.map((c) => c.cmd).slice(-2)).toEqual(["request_screen_recording_access", "open_screen_recording_settings"]);
    expect((button(/Checking\.\.\./) as HTMLButtonElement).disabled).toBe(true);
    await tick();
    fireEvent.click(button("Quit & Reopen Idrevan Plenx"));
    expect(fake.calls.at(-1)!.cmd).toBe("quit_and_relaunch");
    expect(screen.getByText("macOS requires a restart for Screen Recording to take effect")).toBeTruthy();
  });

  it("retries a failed check at the next tick", async () => {
    let answers = 0;
    const fake = new FakeInvoke().on("check_accessibility_permission", () => {
      answers += 1;
      if (answers === 2) throw "check failed";
      return answers >= 3;
    });
    show(fake);
    await settle();
    fireEvent.click(button("Grant Accessibility Access"));
    await settle();
    await tick();
    await tick();
    expect(screen.getByText("Granted")).toBeTruthy();
  });

  it("stops polling when the screen goes away", async () => {
    const fake = new FakeInvoke().on("check_accessibility_permission", () => false);
    const { unmount } = show(fake);
    await settle();
    fireEvent.click(button("Grant Accessibility Access"));
    await settle();
    await tick();
    const checks = fake.named("check_accessibility_permission").length;
    unmount();
    await tick();
    await tick();
    expect(fake.named("check_accessibility_permission")).toHaveLength(checks);
  });
});
