// The first-run screens in Chromium with the fake bridge: dormant until tovra://onboarding
// arrives, the introduction's "Get Started", and the permissions screen as this system answers.
import { calls, expect, expectEqual, openPage, show, suite, waitUntil } from "./support/harness.mjs";

const shots = process.env.TOVRA_SHOTS_DIR;
const onboarding = (page, payload) => page.evaluate((p) => window.__fakeHost.emit("tovra://onboarding", p), payload);
const heading = (page) => page.getByRole("heading").textContent({ timeout: 5000 });

export default suite("onboarding", {
  async "the introduction replaces the overlay and Get Started brings it back"(env, url) {
    const { page } = await openPage(env, url);
    await show(page);
    expectEqual(await page.getByRole("heading").count(), 0, "dormant without the event");
    await page.evaluate(() => {
      let refuse = true;
      window.__fakeHost.handle("finish_onboarding", () => {
        if (refuse) {
          refuse = false;
          throw "db lock poisoned: x";
        }
        return null;
      });
    });
    await onboarding(page, { stage: "intro" });
    expectEqual(await heading(page), "Before you dive in", "introduction");
    expectEqual(await page.getByRole("textbox", { name: "Message" }).count(), 0, "the shell is not drawn");
    await page.getByText("Press Ctrl twice from any app, any time").waitFor();
    await page.waitForTimeout(500);
    if (shots) await page.screenshot({ path: `${shots}/onboarding-intro.png` });

    await page.getByRole("button", { name: "Get Started" }).click();
    await waitUntil(async () => (await calls(page, "finish_onboarding")).length === 1, "first call");
    await page.waitForTimeout(100);
    expectEqual(await heading(page), "Before you dive in", "a refused finish keeps the screen");
    await page.getByRole("button", { name: "Get Started" }).click();
    await page.getByRole("textbox", { name: "Message" }).waitFor();
  },

  async "the permissions screen for any other stage, waiting after a refused settings call"(env, url) {
    const { page } = await openPage(env, url, {
      setup: () => {
        window.__fakeHost.handle("check_accessibility_permission", () => false);
        window.__fakeHost.handle("open_accessibility_settings", () => {
          throw "Accessibility settings are only supported on macOS";
        });
      },
    });
    await show(page);
    await onboarding(page, { stage: "permissions" });
    expectEqual(await heading(page), "Let's get Idrevan Plenx set up", "permissions screen");
    await page.getByRole("button", { name: "Grant Accessibility Access" }).waitFor();
    await page.waitForTimeout(500);
    if (shots) await page.screenshot({ path: `${shots}/onboarding-permissions.png` });
    await page.getByRole("button", { name: "Grant Accessibility Access" }).click();
    const checking = page.getByRole("button", { name: /Checking\.\.\./ });
    await checking.waitFor();
    expect(await checking.isDisabled(), "disabled while waiting");
    await page.waitForTimeout(1200);
    expectEqual((await calls(page, "check_accessibility_permission")).length, 1, "no polling after the refusal");

    await onboarding(page, { stage: null });
    await page.getByRole("textbox", { name: "Message" }).waitFor();
  },
});
